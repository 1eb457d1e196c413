// The friend search: the player's own ID to read out, another player's ID to look up, and the
// friend request to the player found.
#pragma once

#include "app/scene.h"

#include <string>

namespace tf {

class FriendSearchScene : public SceneOf<FriendSearchScene> {
  public:
    using SceneOf::SceneOf;

    std::string addFriendID; // the ID of the latest look-up; only its answer is offered

    void enter() override { setFriendSearch(); }
    void setFriendSearch();
    void fs_goBack();
    void fs_searchFriend();
    void fs_searchFound(const std::string& name);
    void fs_searchNotFound();
    // The not-found notice saying the ID searched is the player's own.
    void fs_searchOwnID();
    void fs_notFound(bool own);
    void fs_addNewFriend(const std::string& id, const std::string& name);
    void fs_closeMenu();
    void menuRequestInit();

  protected:
    void removeControl(View& control) override { removeAllFriendSearchEvent(control); }

  private:
    void removeAllFriendSearchEvent(View& control);
};

} // namespace tf
