// The ranking menu: the way to the world, friend and own lists, and the name entry for a player
// without an account who wants them.
#pragma once

#include "app/account_dialog_host.h"
#include "app/scene.h"

#include <string>

namespace tf {

class RankingScene : public SceneOf<RankingScene>, public AccountDialogHost {
  public:
    using SceneOf::SceneOf;

    void enter() override { setRanking(); }
    void setRanking();
    void r_goTitle();
    void r_goWorld();
    void r_goFriend();
    void r_goSelf();
    // The name entry, asked for by a list button without an account.
    void rn_noName();
    void rn_nameEntry();
    void rn_decideName(const std::string& name);
    void rn_closeMenu();

    void accountClose() override { rn_closeMenu(); }
    void accountDecide(const std::string& name) override { rn_decideName(name); }
    void accountReentry() override { rn_nameEntry(); }

  protected:
    void removeControl(View& control) override { removeAllRankingEvent(control); }

  private:
    void removeAllRankingEvent(View& control);
};

} // namespace tf
