// What the shared account dialogs call back on the scene that opened them: close, decide,
// re-entry, and the extra step once the account exists.
#pragma once

#include <string>

namespace tf {

class AccountDialogHost {
  public:
    virtual ~AccountDialogHost() = default;
    virtual void accountClose() = 0;
    virtual void accountDecide(const std::string& name) = 0;
    virtual void accountReentry() = 0;
    // After a registration or take-over; most scenes have nothing to add.
    virtual void accountPresent() {}
};

} // namespace tf
