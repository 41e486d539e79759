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
    RegistryBackend::Values pending;
};

namespace {

std::string WithReason(std::string message, const std::string &why) {
    return why.empty() ? message : message + ": " + why;
}

} // namespace

TRegistry::TRegistry() : state_(new State) {}

TRegistry::~TRegistry() {
    CloseKey();
}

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
    return state_->store->KeyExists(state_->root, key);
}

bool TRegistry::OpenKeyReadOnly(const std::string &key) {
    CloseKey();
    state_->open = state_->store->Open(state_->root, key, RegistryBackend::Access::Read);
    return state_->open;
}

bool TRegistry::CreateKey(const std::string &key) {
    std::string why;
    if (!state_->store->CreateKey(state_->root, key, why))
        throw ERegistryException(WithReason("Failed to create key " + key, why));
    return true;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate) {
    CloseKey();
    using Access = RegistryBackend::Access;
    state_->open =
        state_->store->Open(state_->root, key, canCreate ? Access::Create : Access::Write);
    state_->writable = state_->open;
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
}

void TRegistry::EndUpdate() {
    state_->grouping = false;
    RegistryBackend::Values values;
    values.swap(state_->pending);
    if (values.empty())
        return;
    std::string why;
    const size_t stored = state_->store->SetStrings(values, why);
    if (stored < values.size())
        throw ERegistryException(
            WithReason("Failed to set data for '" + values[stored].first + "'", why));
}

void TRegistry::WriteString(const std::string &name, const std::string &value) {
    if (!state_->open || !state_->writable) {
        EndUpdate(); // what came before stays stored
        throw ERegistryException("Failed to set data for '" + name + "'");
    }
    state_->pending.emplace_back(name, value);
    if (!state_->grouping)
        EndUpdate();
}

void TRegistry::CloseKey() {
    // Values written before a key is closed are stored, grouped or not.
    if (!state_->pending.empty()) {
        try {
            EndUpdate();
        } catch (const ERegistryException &) {
            // Closing never raises; EndUpdate is where a failure is seen.
        }
    }
    state_->grouping = false;
    if (state_->open)
        state_->store->Close();
    state_->open = false;
    state_->writable = false;
}

} // namespace ulv
