// The friend menu: the player ID, the way to the friends and the ranking, and the account dialogs
// (registration, the notice before renaming, and the two ways of taking an account over).
#pragma once

#include "app/account_dialog_host.h"
#include "app/scene.h"

#include <string>

namespace tf {

class FriendMenuScene : public SceneOf<FriendMenuScene>, public AccountDialogHost {
  public:
    using SceneOf::SceneOf;

    TimerId fm_copiedTimer = 0; // hides the "Copied" confirmation

    void enter() override { setFriendMenu(); }
    void accountClose() override { fm_closeMenu(); }
    void accountDecide(const std::string& name) override { fm_decideName(name); }
    void accountReentry() override { fm_nameEntry(); }
    void accountPresent() override { fm_accountPresent(); }
    void setFriendMenu();
    void fm_goHome();
    void fm_goRanking();
    void fm_goList();
    void fm_goSearch();
    void fm_goEntry();
    void fm_goEntryContinue();
    void fm_goChange();
    void fm_goChangeContinue();
    void fm_goLink();
    void fm_oldLinkMenu();
    void fm_newLinkMenu();
    void fm_TransfarID();
    void fm_alreadyNameEntry();
    void fm_TransfarID2();
    void fm_noIDgoEntry();
    // Puts a shown ID or pass on the clipboard and confirms it; the dialog stays armed.
    void fm_copy(View* dialog, const std::string& field);
    void fm_closeMenu();
    void fm_accountPresent();
    // Register or change, the ID, and the note of an account the server lost.
    void fm_showAccount();
    // The way out of an account the server lost: register anew or take one over.
    void fm_goneMenu();
    void clearFriendAllMenu();
    void fm_nameEntry();
    void fm_decideName(const std::string& name);
    void fm_sendIDPASS(const std::string& id, const std::string& pass);
    void fm_alreadyNameEntry2();
    void fm_sendIDPASS2(const std::string& pass);
    void fm_easyIDRetry();

  protected:
    void removeControl(View& control) override { removeAllFriendMenuEvent(control); }

  private:
    void removeAllFriendMenuEvent(View& control);
};

} // namespace tf
