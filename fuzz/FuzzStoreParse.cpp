// The settings store parser on arbitrary file content: it either rejects the
// file with EMalformedStore or gives a document whose rewritten form parses
// again to the same values, stays stable when rewritten once more, and takes
// a new setting that then reads back.
#include "portable/posix/RegistryStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ulv::regstore;

#define Check(ok) ((ok) ? (void)0 : Fail(__LINE__))

namespace {

void Fail(int line) {
    std::fprintf(stderr, "property broken at %s:%d\n", __FILE__, line);
    std::abort();
}

const std::vector<std::string> SettingsKey = {"SOFTWARE", "Brenquist", "Lib"};
const char *const Names[] = {"ODBCNAME", "USERNAME", "PASSWORD", ""};

bool SameValue(const Value *a, const Value *b) {
    if (!a || !b)
        return a == b;
    return a->type == b->type && a->data == b->data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    Document doc;
    try {
        doc = Document::Parse(bytes, "fuzz.reg");
    } catch (const EMalformedStore &) {
        return 0;
    }

    const std::string text = doc.Serialize();
    Document again;
    try {
        again = Document::Parse(text, "fuzz.reg");
    } catch (const EMalformedStore &) {
        Fail(__LINE__); // our own output must always be readable
    }
    Check(again.Serialize() == text); // a rewrite is stable
    Check(again.KeyExists(SettingsKey) == doc.KeyExists(SettingsKey));
    for (const char *name : Names)
        Check(SameValue(doc.FindValue(SettingsKey, name), again.FindValue(SettingsKey, name)));

    // A save into this document: the value reads back, through a rewrite,
    // and the other settings stay as they were.
    const bool userWasThere = doc.FindValue(SettingsKey, "USERNAME") != nullptr;
    Value userBefore;
    if (userWasThere)
        userBefore = *doc.FindValue(SettingsKey, "USERNAME");
    Check(doc.SetString(SettingsKey, "ODBCNAME", "Lib\xe5\x9b\xbe;{x}=\"\\"));
    Document saved;
    try {
        saved = Document::Parse(doc.Serialize(), "fuzz.reg");
    } catch (const EMalformedStore &) {
        Fail(__LINE__);
    }
    const Value *v = saved.FindValue(SettingsKey, "ODBCNAME");
    Check(v && v->type == ulv::RegSz && StringOf(*v) == "Lib\xe5\x9b\xbe;{x}=\"\\");
    const Value *u = saved.FindValue(SettingsKey, "USERNAME");
    Check((u != nullptr) == userWasThere);
    if (u)
        Check(SameValue(u, &userBefore));
    return 0;
}
