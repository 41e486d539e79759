// The password in an engine's text, as a hostile or careless server may echo
// it: masked in every copy that can be told from ordinary words, whatever
// the case, quoted as the driver got it, or as hex; a short one where it
// stands as the password, and the rest of the text kept.
#include "db/DbError.h"
#include "portable/Exceptions.h"

#include <QSqlError>

#include <gtest/gtest.h>

#include <string>

namespace {

// The message RaiseEngineError makes of a server's text and the password.
std::string Raised(const QString &text, const QString &secret) {
    try {
        ulv::RaiseEngineError(QSqlError(QString(), text, QSqlError::ConnectionError), secret);
    } catch (const ulv::EDBEngineError &e) {
        std::string all;
        for (const std::string &line : e.Errors())
            all += (all.empty() ? "" : "\n") + line;
        return all;
    }
    return "(nothing raised)";
}

TEST(DbError, PasswordIsMaskedInEveryFormThatCanBeToldFromWords) {
    const struct {
        const char *what;
        const char *secret, *text, *shown;
    } cases[] = {
        {"as it is", "Secr3tPw", "login failed for Secr3tPw.", "login failed for ******."},
        {"upper case", "Secr3tPw", "BAD PASSWORD SECR3TPW", "BAD PASSWORD ******"},
        {"lower case, twice", "Secr3tPw", "bad: secr3tpw/secr3tpw", "bad: ******/******"},
        {"hex", "Secr3tPw", "got 5365637233745077 instead", "got ****** instead"},
        {"hex, upper case, as bytea", "Secr3tPw", "got \\x5365637233745077", "got \\x******"},
        {"hex of a password of hex digits", "c0ffee42", "got 6330666665653432 c0ffee42",
         "got ****** ******"},
        {"non-ASCII, and its UTF-8 hex", "密码很长", "pw 密码很长 hex e5af86e7a081e5be88e995bf",
         "pw ****** hex ******"},
        {"quoted as the driver got it", "Pa;ss}x", "PWD={Pa;ss}}x};", "PWD=******;"},
        {"short: after PWD=, any case", "ab1", "pwd=AB1;UID=sa", "pwd=******;UID=sa"},
        {"short: after password=", "ab1", "password=ab1 refused", "password=****** refused"},
        {"short: between quotes", "ab1", "user \"sa\" password 'ab1' or `ab1`",
         "user \"sa\" password '******' or `******`"},
        {"short: inside words it stays", "ab1", "table1 tab1e ab1", "table1 tab1e ab1"},
        {"short: its hex stays", "ab1", "616231", "616231"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Raised(QString::fromUtf8(c.text), QString::fromUtf8(c.secret)), c.shown);
    }
}

} // namespace
