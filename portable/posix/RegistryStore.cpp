/*
 * Turns the bytes of a registry export into a document of sections and entries, answers lookups on
 * it, edits it and writes it out again. Parse finds the encoding, cuts the bytes into lines and
 * hands key and value lines to Parser, while blanks and comments are stored where they stood. Each
 * line carries both its decoded text and its bytes from the file; an edited or added line has no
 * such bytes, and Serialize uses that difference to copy the first kind and encode the second.
 * Lookups and edits share the same name comparison and the same rule for repeated values. Edits
 * can move sections, so indexes and pointers into the document must be fetched again afterwards.
 */
#include "portable/posix/RegistryStore.h"

#include "portable/Text.h"

#include <algorithm>

namespace ulv::regstore {

namespace {

// Parsing compares the trimmed first non-blank line with this text exactly, case included, and
// Serialize writes it for a document without a preamble.
const char *const HeaderLine = "Windows Registry Editor Version 5.00";
const char *const RootName = "HKEY_LOCAL_MACHINE";

// Works without the locale. Bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z' whether
// char is signed or not, so they pass through unchanged.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Key and value names compare like the registry does for ASCII letters; other
// characters must match exactly.
bool SameName(const std::string &a, const std::string &b) {
    // Equal sizes are required first, as the loop indexes b with a's length.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// Compares the first n names and ignores the rest, so a caller that wants the same key, not one
// below it, must compare the sizes too. With n == 0 the answer is true for any two keys.
bool SameKey(const std::vector<std::string> &a, const std::vector<std::string> &b, size_t n) {
    if (a.size() < n || b.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!SameName(a[i], b[i]))
            return false;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Low byte first, one pair per code unit; a surrogate pair goes out as two units in their order.
void AppendUtf16Le(std::string &out, const std::u16string &units) {
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
}

// Builds the data of a string value: UTF-16LE plus a two-byte zero. "A" gives 41 00 00 00, and
// empty text still gives the two zero bytes.
std::vector<unsigned char> StringData(const std::string &utf8) {
    std::vector<unsigned char> d;
    std::u16string units;
    Utf8ToUtf16(utf8, units);
    d.reserve(units.size() * 2 + 2);
    for (char16_t u : units) {
        d.push_back(static_cast<unsigned char>(u & 0xFF));
        d.push_back(static_cast<unsigned char>(u >> 8));
    }
    d.push_back(0);
    d.push_back(0);
    return d;
}

// Escapes exactly the two characters that Parser::Quoted accepts after a backslash, so text
// written here reads back the same: C:\a becomes "C:\\a".
std::string Quote(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Lines of one value, in the form an export would give it. Text with a line
// break or a zero character cannot stand between quotes, so it goes as the
// hex form of REG_SZ.
std::vector<std::string> FormatString(const std::string &name, const std::string &text) {
    const std::string lhs = (name.empty() ? std::string("@") : Quote(name)) + "=";
    // The explicit length 3 keeps the zero character in the set; built from the literal alone, the
    // string would stop before it.
    if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
        return {lhs + Quote(text)};
    static const char hexDigits[] = "0123456789abcdef";
    std::vector<std::string> lines{lhs + "hex(1):"};
    const std::vector<unsigned char> data = StringData(text);
    for (size_t i = 0; i < data.size(); ++i) {
        // Fetched anew for each byte, because the push_back below may move the strings and leave
        // this reference dangling.
        std::string &cur = lines.back();
        cur += hexDigits[data[i] >> 4];
        cur += hexDigits[data[i] & 15];
        // Comma and line break are added only when another byte follows, so the data never ends in
        // a comma or in an empty continuation line, both of which ReadHex would reject.
        if (i + 1 < data.size()) {
            cur += ',';
            // A continuation line starts with two blanks and grows by three characters a byte, so
            // it breaks after 25 bytes: 2 + 75 = 77, and the backslash makes 78. A long value name
            // makes the first line break after its first byte.
            if (cur.size() > 76) {
                cur += '\\';
                lines.push_back("  ");
            }
        }
    }
    return lines;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = FoldAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Takes bare hex digits, with no sign, prefix or blanks: "1f" gives 1 * 16 + 15 = 31. Callers pass
// at most 8 as maxDigits, which keeps the result within 32 bits. After a failure v may hold a
// partial number and must not be used.
bool ParseHexNumber(const std::string &s, size_t maxDigits, uint32_t &v) {
    if (s.empty() || s.size() > maxDigits)
        return false;
    v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        v = v * 16 + uint32_t(d);
    }
    return true;
}

// The file's lines, each with its bytes as they stand in the file (line end
// included) and its text as UTF-8 without the line end ("\n" or "\r\n").
std::vector<Line> SplitLines(const std::string &bytes, size_t from, bool utf16) {
    std::vector<Line> lines;
    const size_t unit = utf16 ? 2 : 1;
    size_t start = from;
    // A last odd byte of UTF-16 text is less than a unit and ends up in no line; ReadEncoding
    // marks such a document as not rewritable. Each line made here has at least one unit, so its
    // raw is not empty.
    while (start + unit <= bytes.size()) {
        size_t end = start; // one past the line's "\n"
        while (end + unit <= bytes.size()) {
            // In UTF-16 the high byte must be zero as well: U+010A is stored as 0A 01 and is no
            // line end. Stepping by whole units keeps the test off the second half of a character.
            const bool nl = bytes[end] == '\n' && (!utf16 || bytes[end + 1] == '\0');
            end += unit;
            if (nl)
                break;
        }
        Line l;
        l.raw = bytes.substr(start, end - start);
        size_t len = l.raw.size();
        // Captures len by reference, so the test for '\r' looks at what is left once '\n' has been
        // cut off. The two tests below must stay in that order.
        const auto endsWith = [&](char c) {
            return len >= unit && l.raw[len - unit] == c && (!utf16 || l.raw[len - 1] == '\0');
        };
        if (endsWith('\n'))
            len -= unit;
        if (endsWith('\r'))
            len -= unit;
        l.text =
            utf16 ? Utf16LeToUtf8(reinterpret_cast<const unsigned char *>(l.raw.data()), len, false)
                  : l.raw.substr(0, len);
        lines.push_back(std::move(l));
        start = end;
    }
    return lines;
}

// An empty raw marks the lines as new, which makes Serialize encode their text and add the line
// end.
std::vector<Line> NewLines(const std::vector<std::string> &texts) {
    std::vector<Line> lines;
    for (const std::string &t : texts)
        lines.push_back(Line{t, std::string()});
    return lines;
}

} // namespace

// The value's type is not looked at; a caller that cares whether the data is a string must check
// it first.
std::string StringOf(const Value &v) {
    return Utf16LeToUtf8(v.data.data(), v.data.size(), true);
}

bool SplitKeyPath(const std::string &path, std::vector<std::string> &names) {
    names.clear();
    if (!IsValidUtf8(path) || path.find_first_of("\r\n") != std::string::npos)
        return false;
    // One backslash is dropped at each end, no more: "\A\" gives A, while a second one at either
    // end leaves an empty name and fails. For "\" alone the first test uses it up and the path
    // means the root.
    size_t b = 0, e = path.size();
    if (b < e && path[b] == '\\')
        ++b;
    if (e > b && path[e - 1] == '\\')
        --e;
    if (b == e)
        return true;
    size_t start = b;
    while (true) {
        const size_t sep = path.find('\\', start);
        const size_t end = sep == std::string::npos || sep > e ? e : sep;
        // On failure names may already hold the parts before the empty one, so callers should use
        // it only after true.
        if (end == start)
            return false;
        names.push_back(path.substr(start, end - start));
        if (end == e)
            return true;
        start = end + 1;
    }
}

// Reads a registry-export document for Document::Parse, a part of the file
// a member; each fails with the line it stopped at.
class Parser {
public:
    explicit Parser(const std::string &fileName) : fileName_(fileName) {}

    // lineNo counts from 1. Being noreturn, this lets a function such as Quoted end in a call to
    // Fail without a return statement.
    [[noreturn]] void Fail(size_t lineNo, const std::string &why) const {
        throw EMalformedStore("Malformed settings store " + fileName_ + ", line " +
                              std::to_string(lineNo) + ": " + why);
    }

    // Reads a quoted name or text starting at s[pos] == '"'; pos ends after
    // the closing quote.
    std::string Quoted(const std::string &s, size_t &pos, size_t lineNo) const {
        std::string out;
        for (++pos; pos < s.size(); ++pos) {
            const char c = s[pos];
            if (c == '"') {
                ++pos;
                return out;
            }
            if (c == '\\') {
                // Any other escape is refused, not passed through, and so is a backslash at the
                // very end of the text.
                if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"'))
                    Fail(lineNo, "unknown escape sequence in quoted text");
                // Steps onto the escaped character and takes it literally, so an escaped quote
                // does not reach the closing-quote test above.
                out += s[++pos];
            } else {
                out += c;
            }
        }
        Fail(lineNo, "quoted text is not closed");
    }

    // The byte order mark: the document's encoding; returns where the text
    // begins.
    size_t ReadEncoding(const std::string &bytes, Document &doc) const {
        size_t from = 0;
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE) {
            doc.utf16_ = true;
            from = 2;
            // The mark itself is two bytes, so an odd total means a dangling byte at the end.
            // Reading goes on without it, but Serialize could not give it back.
            if (bytes.size() % 2 != 0)
                doc.notRewritable_ = "its UTF-16 text ends in half a character";
        } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                   static_cast<unsigned char>(bytes[1]) == 0xFF) {
            Fail(1, "UTF-16 big-endian text is not supported (use UTF-8 or UTF-16LE)");
        } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            from = 3;
        }
        // Kept as read, so that Serialize can put the same mark in front; empty for a file without
        // one.
        doc.bom_ = bytes.substr(0, from);
        return from;
    }

    // New lines end like the first line that has an end.
    static std::string LineEnd(const std::vector<Line> &lines, bool utf16) {
        const size_t unit = utf16 ? 2 : 1;
        for (const Line &l : lines) {
            const size_t n = l.raw.size();
            if (n >= unit && l.raw[n - unit] == '\n')
                return n >= 2 * unit && l.raw[n - 2 * unit] == '\r' ? "\r\n" : "\n";
        }
        return "\n";
    }

    // Refuses text that no line of a registry export holds.
    void CheckText(const std::string &text, size_t lineNo) const {
        if (text.find('\0') != std::string::npos)
            Fail(lineNo, "holds a zero byte (NUL), which no line of a registry export has");
        if (!IsValidUtf8(text))
            Fail(lineNo, "text is not valid UTF-8");
    }

    // The first line that is not blank: the one header this format has.
    void CheckHeader(const std::string &t, size_t lineNo) const {
        // The older header gets a message of its own; the comparison below would refuse it anyway.
        if (t == "REGEDIT4")
            Fail(lineNo,
                 "REGEDIT4 files are not supported; expected \"" + std::string(HeaderLine) + "\"");
        if (t != HeaderLine)
            Fail(lineNo, "expected \"" + std::string(HeaderLine) + "\"");
    }

    // A "[...]" line (t trimmed): the section it opens.
    Document::Section ReadKey(const Line &line, const std::string &t, size_t lineNo) const {
        // Parse calls this for text starting with '[', so passing this test means at least two
        // characters and the size() - 2 below cannot wrap. A lone "[" fails here.
        if (t.back() != ']')
            Fail(lineNo, "key name is not closed by ']'");
        const std::string inner = t.substr(1, t.size() - 2);
        if (!inner.empty() && inner[0] == '-')
            Fail(lineNo, "key deletions are not supported");
        // For "[HKEY_LOCAL_MACHINE\A\B]" the root is the part before the first backslash, and
        // SplitKeyPath gets "\A\B", drops the leading backslash and returns A and B. Without a
        // backslash the key stays empty and the section is the root itself.
        const size_t sep = inner.find('\\');
        Document::Section s;
        s.header = line;
        const std::string root = inner.substr(0, sep);
        if (root.empty())
            Fail(lineNo, "key without a root");
        // Sections under other roots are parsed and checked alike; this flag is what keeps lookups
        // and edits away from them.
        s.hklm = SameName(root, RootName);
        if (sep != std::string::npos && !SplitKeyPath(inner.substr(sep), s.key))
            Fail(lineNo, "empty key name");
        return s;
    }

    // A value line (t trimmed) and the lines that continue it; i ends on the
    // last of them.
    Document::Entry ReadValue(const std::vector<Line> &lines, size_t &i,
                              const std::string &t) const {
        // Remembered before ReadHex moves i, so errors found here name the line the value starts
        // on.
        const size_t lineNo = i + 1;
        Document::Entry e;
        e.isValue = true;
        e.lines.push_back(lines[i]);
        size_t pos = 0;
        // Parse lets through only '@' or '"' as the first character. For '@' the name stays empty,
        // which stands for the default value.
        if (t[0] == '@')
            pos = 1;
        else
            e.value.name = Quoted(t, pos, lineNo);
        while (pos < t.size() && IsBlank(t[pos]))
            ++pos;
        if (pos >= t.size() || t[pos] != '=')
            Fail(lineNo, "'=' expected after the value name");
        ++pos;
        while (pos < t.size() && IsBlank(t[pos]))
            ++pos;
        const std::string rhs = t.substr(pos);
        if (rhs.empty())
            Fail(lineNo, "value without data");
        if (rhs[0] == '"') {
            size_t q = 0;
            const std::string s = Quoted(rhs, q, lineNo);
            if (!TrimBlanks(rhs.substr(q)).empty())
                Fail(lineNo, "text after the closing quote");
            e.value.type = RegSz;
            e.value.data = StringData(s);
        } else if (rhs[0] == '-') {
            Fail(lineNo, "value deletions are not supported");
        } else if (SameName(rhs.substr(0, 6), "dword:")) {
            // substr shortens itself to what is there, so short data compares unequal instead of
            // reading past the end. The prefix is accepted in any letter case.
            uint32_t v;
            if (!ParseHexNumber(TrimBlanks(rhs.substr(6)), 8, v))
                Fail(lineNo, "dword needs 1 to 8 hex digits");
            e.value.type = RegDword;
            // Stored low byte first: dword:00000102 becomes 02 01 00 00.
            for (int k = 0; k < 4; ++k)
                e.value.data.push_back(static_cast<unsigned char>(v >> (8 * k)));
        } else if (SameName(rhs.substr(0, 3), "hex")) {
            ReadHex(lines, i, rhs, e);
        } else {
            Fail(lineNo, "unrecognised value data");
        }
        return e;
    }

private:
    // "hex:" or "hex(type):" data, continued over the lines that follow
    // while a line ends in '\\'.
    void ReadHex(const std::vector<Line> &lines, size_t &i, const std::string &rhs,
                 Document::Entry &e) const {
        const size_t lineNo = i + 1;
        size_t q = 3;
        // Plain "hex:" means binary data. A type in parentheses is itself hexadecimal, so hex(b)
        // is type 11, and empty parentheses are an error.
        uint32_t type = RegBinary;
        if (q < rhs.size() && rhs[q] == '(') {
            const size_t close = rhs.find(')', q);
            if (close == std::string::npos ||
                !ParseHexNumber(rhs.substr(q + 1, close - q - 1), 8, type))
                Fail(lineNo, "bad value type in hex(...)");
            q = close + 1;
        }
        if (q >= rhs.size() || rhs[q] != ':')
            Fail(lineNo, "':' expected after hex");
        std::string list = TrimBlanks(rhs.substr(q + 1));
        // The backslash is removed and the next line's trimmed text joined on, so the bytes form
        // one list. The joined line is taken as data whatever it holds; a comment there is not
        // skipped.
        while (!list.empty() && list.back() == '\\') {
            list.pop_back();
            if (++i >= lines.size())
                Fail(lineNo, "hex data continued past the end of the file");
            // Parse's loop will not visit this line, as i has moved onto it, so its text must be
            // checked here.
            CheckText(lines[i].text, i + 1);
            e.lines.push_back(lines[i]);
            list += TrimBlanks(lines[i].text);
        }
        e.value.type = type;
        size_t b = 0;
        // The list does not change in the loop, so this test matters only on entry: "hex:" with
        // nothing after it is valid and gives no bytes. Otherwise the loop leaves by the break or
        // by Fail. For "0a, ff" the first token gives 10, b becomes 3, and " ff" is trimmed and
        // gives 255.
        while (!TrimBlanks(list).empty()) {
            const size_t comma = list.find(',', b);
            const std::string tok =
                TrimBlanks(list.substr(b, comma == std::string::npos ? comma : comma - b));
            uint32_t byte;
            if (!ParseHexNumber(tok, 2, byte))
                Fail(lineNo, "bad byte \"" + tok + "\" in hex data");
            e.value.data.push_back(static_cast<unsigned char>(byte));
            if (comma == std::string::npos)
                break;
            b = comma + 1;
            if (TrimBlanks(list.substr(b)).empty())
                Fail(lineNo, "hex data ends with ','");
        }
    }

    std::string fileName_;
};

Document Document::Parse(const std::string &bytes, const std::string &fileName) {
    const Parser p(fileName);
    Document doc;
    const size_t from = p.ReadEncoding(bytes, doc);
    const std::vector<Line> lines = SplitLines(bytes, from, doc.utf16_);
    doc.lineEnd_ = Parser::LineEnd(lines, doc.utf16_);
    bool seenHeader = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t lineNo = i + 1;
        p.CheckText(lines[i].text, lineNo);
        const std::string t = TrimBlanks(lines[i].text);
        // Before the header every line comes this way: blank ones are kept, and the first other
        // line must be the header, so even a comment above it is refused.
        if (t.empty() || t[0] == ';' || !seenHeader) {
            if (!t.empty() && !seenHeader) {
                p.CheckHeader(t, lineNo);
                seenHeader = true;
            }
            // Until a key has been opened, lines belong to the preamble; later ones become entries
            // of the latest section, which keeps comments in their place among the values.
            if (doc.sections_.empty()) {
                doc.preamble_.push_back(lines[i]);
            } else {
                Entry plain;
                plain.lines.push_back(lines[i]);
                doc.sections_.back().entries.push_back(std::move(plain));
            }
            continue;
        }
        if (t[0] == '[') {
            doc.sections_.push_back(p.ReadKey(lines[i], t, lineNo));
            continue;
        }
        if (t[0] != '"' && t[0] != '@')
            p.Fail(lineNo, "not a key, a value or a comment");
        if (doc.sections_.empty())
            p.Fail(lineNo, "value outside any key");
        // May move i past continuation lines; the loop's own increment then goes to the line after
        // the value.
        doc.sections_.back().entries.push_back(p.ReadValue(lines, i, t));
    }
    // Drops the mark, encoding and blank lines gathered so far, so the result serializes as a new
    // UTF-8 document.
    if (!seenHeader) // blank file: same as no file
        doc = Document();
    return doc;
}

std::string Document::Serialize() const {
    // Lines read from the file go back byte for byte; new ones are written in
    // the file's encoding with its line end.
    std::string out = bom_;
    const auto putText = [this](std::string &to, const std::string &text) {
        if (!utf16_) {
            to += text;
            return;
        }
        std::u16string units;
        Utf8ToUtf16(text, units);
        AppendUtf16Le(to, units);
    };
    // Tells whether the last line put out had a line end. The file's final line may lack one, and
    // without adding it first a new line would be glued onto that text.
    bool ended = true;
    auto put = [&](const Line &l) {
        if (!ended)
            putText(out, lineEnd_);
        // Copied without decoding, so mixed line ends and odd spacing survive.
        if (!l.raw.empty()) {
            out += l.raw;
            const size_t n = l.raw.size();
            ended = utf16_ ? n >= 2 && l.raw[n - 2] == '\n' && l.raw[n - 1] == '\0'
                           : l.raw[n - 1] == '\n';
        } else {
            putText(out, l.text + lineEnd_);
        }
    };
    // A parsed document with a header has at least that line in its preamble, so this applies to
    // one that started empty.
    if (preamble_.empty()) {
        put(Line{HeaderLine, std::string()});
        put(Line{std::string(), std::string()});
    }
    for (const Line &l : preamble_)
        put(l);
    for (const Section &s : sections_) {
        put(s.header);
        for (const Entry &e : s.entries)
            for (const Line &l : e.lines)
                put(l);
    }
    return out;
}

std::vector<std::string> Document::View32(std::vector<std::string> key) const {
    static const std::string Software = "SOFTWARE", Wow = "WOW6432Node";
    // {SOFTWARE, X} becomes {SOFTWARE, WOW6432Node, X}, and SOFTWARE alone gets the extra name
    // too. A key that already names it second is left alone, so calling this twice adds it once.
    if (!key.empty() && SameName(key[0], Software) && !(key.size() > 1 && SameName(key[1], Wow)) &&
        KeyExists({Software, Wow}))
        key.insert(key.begin() + 1, Wow);
    return key;
}

// Matches by prefix: a section for A\B also proves that A exists, though A may have no section of
// its own. The root always exists.
bool Document::KeyExists(const std::vector<std::string> &key) const {
    if (key.empty())
        return true;
    for (const Section &s : sections_)
        if (s.hklm && SameKey(s.key, key, key.size()))
            return true;
    return false;
}

const Value *Document::FindValue(const std::vector<std::string> &key,
                                 const std::string &name) const {
    // Goes through to the end without stopping, so the last match wins, even across repeated
    // sections. The pointer refers into the document and must not be kept over CreateKey or
    // SetString.
    const Value *found = nullptr;
    for (const Section &s : sections_)
        if (s.hklm && s.key.size() == key.size() && SameKey(s.key, key, key.size()))
            for (const Entry &e : s.entries)
                if (e.isValue && SameName(e.value.name, name))
                    found = &e.value;
    return found;
}

// Needs a section for exactly this key, unlike KeyExists, and gives -1 when the key is present
// only through its subkeys.
int Document::FindLastSection(const std::vector<std::string> &key) const {
    for (size_t i = sections_.size(); i-- > 0;)
        if (sections_[i].hklm && sections_[i].key.size() == key.size() &&
            SameKey(sections_[i].key, key, key.size()))
            return int(i);
    return -1;
}

size_t Document::InsertSection(const std::vector<std::string> &key) {
    Section s;
    s.hklm = true;
    // Names already in the file keep their spelling.
    for (size_t j = 0; j < key.size(); ++j) {
        std::string name = key[j];
        // Compares the whole path up to this name, so a spelling is borrowed from the same key and
        // not from a namesake elsewhere.
        for (const Section &o : sections_)
            if (o.hklm && SameKey(o.key, key, j + 1)) {
                name = o.key[j];
                break;
            }
        s.key.push_back(name);
    }
    s.header.text = std::string("[") + RootName;
    for (const std::string &n : s.key)
        s.header.text += "\\" + n;
    s.header.text += "]";
    Entry blank;
    blank.lines.push_back(Line{});
    s.entries.push_back(blank);

    // Beside the parent's other subkeys, as an export would order them.
    size_t pos = sections_.size();
    // Finds the last section at or below the parent: with A, A\B, A\B\D and E present, A\C goes in
    // after A\B\D. For a single name zero names are compared, so it follows the last
    // HKEY_LOCAL_MACHINE section. If nothing matches, it goes at the end.
    for (size_t i = sections_.size(); i-- > 0;)
        if (sections_[i].hklm && SameKey(sections_[i].key, key, key.size() - 1)) {
            pos = i + 1;
            break;
        }
    std::vector<Line> *before = nullptr;
    if (pos == 0) {
        before = &preamble_;
    } else {
        std::vector<Entry> &prev = sections_[pos - 1].entries;
        // Sees to it that a blank line separates the new section from the previous one, without
        // adding a second. It must run before the insert below, which can move the sections.
        if (prev.empty() || prev.back().isValue ||
            !TrimBlanks(prev.back().lines.back().text).empty())
            prev.push_back(blank);
    }
    if (before && !before->empty() && !TrimBlanks(before->back().text).empty())
        before->push_back(Line{});
    sections_.insert(sections_.begin() + long(pos), std::move(s));
    return pos;
}

bool Document::CreateKey(const std::vector<std::string> &key) {
    bool changed = false;
    // Goes from the shortest prefix down, so parents come before children: with A present, A\B\C
    // adds A\B and then A\B\C. An empty key adds nothing and returns false.
    for (size_t n = 1; n <= key.size(); ++n) {
        const std::vector<std::string> prefix(key.begin(), key.begin() + long(n));
        if (!KeyExists(prefix)) {
            InsertSection(prefix);
            changed = true;
        }
    }
    return changed;
}

bool Document::SetString(const std::vector<std::string> &key, const std::string &name,
                         const std::string &text) {
    // Checked before anything is touched, so a refusal leaves the document as it was. Line breaks
    // are allowed in the text, as FormatString has the hex form for them.
    if (!IsValidUtf8(name) || !IsValidUtf8(text) ||
        name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    Entry *found = nullptr;
    // Picks the last match, as FindValue does; changing an earlier duplicate would leave the old
    // text in effect.
    for (Section &s : sections_)
        if (s.hklm && s.key.size() == key.size() && SameKey(s.key, key, key.size()))
            for (Entry &e : s.entries)
                if (e.isValue && SameName(e.value.name, name))
                    found = &e;
    if (found) {
        // Replaces every line of the old value, continuation lines included, but keeps the name as
        // the file spells it.
        found->lines = NewLines(FormatString(found->value.name, text));
        found->value.type = RegSz;
        found->value.data = StringData(text);
        return true;
    }
    CreateKey(key);
    // Looked up after CreateKey, since inserting sections shifts the indexes.
    int si = FindLastSection(key);
    if (si < 0) // the key existed only as the parent of another section
        si = int(InsertSection(key));
    std::vector<Entry> &entries = sections_[size_t(si)].entries;
    size_t pos = entries.size();
    // Steps back over trailing blank lines so that the value joins the others above the gap before
    // the next section; a comment or a value stops it. Reading lines[0] relies on every entry
    // having at least one line.
    while (pos > 0 && !entries[pos - 1].isValue &&
           TrimBlanks(entries[pos - 1].lines[0].text).empty())
        --pos;
    Entry e;
    e.isValue = true;
    e.value.name = name;
    e.value.type = RegSz;
    e.value.data = StringData(text);
    e.lines = NewLines(FormatString(name, text));
    entries.insert(entries.begin() + long(pos), std::move(e));
    return true;
}

} // namespace ulv::regstore
