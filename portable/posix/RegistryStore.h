// The text form of a registry store: the syntax of a registry export
// ("Windows Registry Editor Version 5.00"). Standard library only.
//
// A document keeps every line it was read from, so that rewriting it after a
// change leaves the other keys, values, comments and their order as they were.
// Only the HKEY_LOCAL_MACHINE sections are looked at; other roots are kept.
#pragma once

#include "portable/Exceptions.h"
#include "portable/RegistryBackend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ulv::regstore {

// The store cannot be understood; raised instead of guessing, and the file is
// then never rewritten.
class EMalformedStore : public ERegistryException {
public:
    using ERegistryException::ERegistryException;
};

struct Value {
    std::string name; // "" is the default value (@)
    uint32_t type = RegNone;
    // Raw data as the registry holds it (strings as UTF-16LE with their zero).
    std::vector<unsigned char> data;
};

// Text of a REG_SZ / REG_EXPAND_SZ up to its first zero character, as UTF-8.
std::string StringOf(const Value &v);

// Splits "A\B\C" into its names; false for an empty name inside ("A\\B") or
// text that is no valid UTF-8 or holds a line break. A leading or trailing
// backslash is ignored; "" is the root itself.
bool SplitKeyPath(const std::string &path, std::vector<std::string> &names);

// One line of the file: its text (UTF-8, without its line end) and, for a
// line read from the file, its bytes there with the line end.
struct Line {
    std::string text;
    std::string raw; // empty for a line not read from the file
};

class Document {
public:
    // bytes: the file's content (UTF-8 with or without BOM, or UTF-16LE with
    // BOM). fileName only names the file in EMalformedStore messages.
    static Document Parse(const std::string &bytes, const std::string &fileName);

    // The file again: lines read from it as they were, byte for byte, new
    // ones in its encoding and with its line end (a new file: UTF-8, LF).
    std::string Serialize() const;
    // Why writing this document back would alter what it does not change;
    // empty when it can be written back.
    const std::string &NotRewritable() const { return notRewritable_; }

    bool KeyExists(const std::vector<std::string> &key) const;
    // The key as the suite's 32-bit programs see it. A file exported by
    // 64-bit regedit holds their part of SOFTWARE under SOFTWARE\WOW6432Node;
    // when the file has that key, SOFTWARE\... means SOFTWARE\WOW6432Node\...
    std::vector<std::string> View32(std::vector<std::string> key) const;
    // The value as an import would leave it (a later line wins); null if none.
    const Value *FindValue(const std::vector<std::string> &key, const std::string &name) const;

    // Adds sections for the key and its missing parents; false if it existed.
    bool CreateKey(const std::vector<std::string> &key);
    // Stores text as REG_SZ, creating the key when needed. False (nothing
    // changed) when the name or the text cannot be stored (invalid UTF-8,
    // line break in the name).
    bool SetString(const std::vector<std::string> &key, const std::string &name,
                   const std::string &text);

private:
    friend class Parser; // Parse's reading, a part of the file a member

    struct Entry {
        std::vector<Line> lines;
        bool isValue = false;
        Value value;
    };
    struct Section {
        Line header; // the "[...]" line
        bool hklm = false;
        std::vector<std::string> key; // names below the root
        std::vector<Entry> entries;
    };

    int FindLastSection(const std::vector<std::string> &key) const;
    size_t InsertSection(const std::vector<std::string> &key);

    std::vector<Line> preamble_; // header line, blanks and comments
    std::vector<Section> sections_;
    std::string bom_;
    bool utf16_ = false;
    std::string lineEnd_ = "\n";
    std::string notRewritable_;
};

} // namespace ulv::regstore
