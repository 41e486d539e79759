// TRegistry over whichever backend this platform has: the rules and texts of
// the registry class live here once.
#include "portable/Registry.h"

#include "portable/Exceptions.h"
#include "portable/RegistryBackend.h"
#include "portable/Text.h"

namespace ulv {

struct TRegistry::State {
    std::unique_ptr<RegistryBackend> store = RegistryBackend::Create();
    RootKey root = RootKey::CurrentUser;
    bool open = false;
    bool writable = false;
    bool grouping = false;
    std::string current; // the current key's path
    RegistryBackend::Changes pending;

    // Whether changes wait for EndUpdate, whichever key they are for.
    bool Together() const { return grouping && store->AppliesTogether(); }
};

namespace {

std::string WithReason(std::string message, const std::string &why) {
    return why.empty() ? message : message + ": " + why;
}

// A key path as the stores compare it: no backslash at either end, ASCII
// letters folded.
std::string KeyForm(const std::string &key) {
    size_t b = 0, e = key.size();
    if (b < e && key[b] == '\\')
        ++b;
    if (e > b && key[e - 1] == '\\')
        --e;
    std::string out = key.substr(b, e - b);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Whether a key creation still to be stored makes the key exist: the key
// itself or one below it.
bool Pending(const RegistryBackend::Changes &pending, const std::string &key) {
    const std::string k = KeyForm(key);
    for (const RegistryBackend::Change &c : pending) {
        if (!c.createsKey)
            continue;
        const std::string p = KeyForm(c.key);
        if (p == k || k.empty() ||
            (p.size() > k.size() && p.compare(0, k.size(), k) == 0 && p[k.size()] == '\\'))
            return true;
    }
    return false;
}

} // namespace

TRegistry::TRegistry() : state_(new State) {}

TRegistry::~TRegistry() {
    // Changes of an update left open are stored, as a closed key's are.
    if (!state_->pending.empty()) {
        try {
            EndUpdate();
        } catch (const ERegistryException &) {
            // A destructor never raises; EndUpdate is where a failure is seen.
        }
    }
    CloseKey();
    state_->store->EndSave();
}

// Closing comes first, so that pending values still go to the key they were written for.
void TRegistry::SetRootKey(RootKey root) {
    CloseKey();
    state_->root = root;
}

RootKey TRegistry::GetRootKey() const {
    return state_->root;
}

std::string TRegistry::StorePath() {
    return RegistryBackend::StorePath();
}

bool TRegistry::KeyExists(const std::string &key) {
    if (state_->Together() && Pending(state_->pending, key))
        return true;
    return state_->store->KeyExists(state_->root, key);
}

bool TRegistry::OpenKeyReadOnly(const std::string &key) {
    CloseKey();
    state_->open = state_->store->Open(state_->root, key, RegistryBackend::Access::Read);
    state_->current = key;
    return state_->open;
}

bool TRegistry::CreateKey(const std::string &key) {
    std::string why;
    if (state_->Together()) {
        // Whether it could be created is known now; it is created with the
        // rest of the update. A key that cannot be means nothing is written.
        if (!state_->store->CanWrite(state_->root, why)) {
            state_->pending.clear();
            throw ERegistryException(WithReason("Failed to create key " + key, why));
        }
        if (!KeyExists(key))
            state_->pending.push_back({key, true, {}, {}});
        return true;
    }
    if (!state_->store->CreateKey(state_->root, key, why))
        throw ERegistryException(WithReason("Failed to create key " + key, why));
    return true;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate) {
    CloseKey();
    using Access = RegistryBackend::Access;
    if (state_->Together()) {
        bool creates = false;
        if (!KeyExists(key)) {
            if (!canCreate)
                return false;
            state_->pending.push_back({key, true, {}, {}});
            creates = true;
        }
        try {
            state_->open = state_->store->Open(state_->root, key, Access::Pending);
        } catch (const ERegistryException &) {
            // A store refused outright: nothing of the update is written.
            state_->pending.clear();
            throw;
        }
        if (!state_->open && creates)
            state_->pending.pop_back();
    } else {
        state_->open =
            state_->store->Open(state_->root, key, canCreate ? Access::Create : Access::Write);
    }
    state_->writable = state_->open;
    state_->current = key;
    return state_->open;
}

std::string TRegistry::ReadString(const std::string &name) {
    RegData v;
    if (!state_->open || !state_->store->Query(name, v) || v.bytes.empty())
        return std::string();
    if (v.type != RegSz && v.type != RegExpandSz)
        throw ERegistryException("Invalid data type for '" + name + "'");
    // Up to the first zero; stored data need not end in one, nor be even.
    return Utf16LeToUtf8(v.bytes.data(), v.bytes.size(), true);
}

void TRegistry::BeginUpdate() {
    state_->grouping = true;
    state_->store->BeginSave();
}

void TRegistry::EndUpdate() {
    const bool together = state_->store->AppliesTogether();
    state_->grouping = false;
    RegistryBackend::Changes changes;
    changes.swap(state_->pending);
    struct SaveEnd {
        RegistryBackend &store;
        ~SaveEnd() { store.EndSave(); }
    } end{*state_->store};
    if (changes.empty())
        return;
    std::string why;
    size_t done = 0;
    if (together) {
        done = state_->store->Apply(state_->root, changes, why);
    } else {
        // Only values wait here: every other change was made at once.
        RegistryBackend::Values values;
        for (const RegistryBackend::Change &c : changes)
            values.emplace_back(c.name, c.text);
        done = state_->store->SetStrings(values, why);
    }
    if (done >= changes.size())
        return;
    const RegistryBackend::Change &failed = changes[done];
    throw ERegistryException(WithReason(failed.createsKey
                                            ? "Failed to create key " + failed.key
                                            : "Failed to set data for '" + failed.name + "'",
                                        why));
}

void TRegistry::CancelUpdate() {
    state_->pending.clear();
    state_->grouping = false;
    state_->store->EndSave();
}

void TRegistry::WriteString(const std::string &name, const std::string &value) {
    if (!state_->open || !state_->writable) {
        EndUpdate(); // what came before stays stored
        throw ERegistryException("Failed to set data for '" + name + "'");
    }
    state_->pending.push_back({state_->current, false, name, value});
    if (!state_->grouping)
        EndUpdate();
}

void TRegistry::CloseKey() {
    // Values written before a key is closed are stored, grouped or not; an
    // update whose changes reach the store together keeps them until its
    // end, as each names its key.
    if (!state_->pending.empty() && !state_->Together()) {
        try {
            EndUpdate();
        } catch (const ERegistryException &) {
            // Closing never raises; EndUpdate is where a failure is seen.
        }
    }
    if (state_->grouping && !state_->Together()) {
        state_->grouping = false;
        state_->store->EndSave();
    }
    if (state_->open)
        state_->store->Close();
    state_->open = false;
    state_->writable = false;
}

} // namespace ulv
