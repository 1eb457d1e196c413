// The friend list: the player's friends and requests as rows on the scrolling list, the delete
// and accept questions with their notices, and the Very Hard unlock check on entry.
#pragma once

#include "app/scene.h"
#include "screens/scroll_list.h"

#include <string>

namespace tf {

class FriendListScene : public SceneOf<FriendListScene> {
  public:
    using SceneOf::SceneOf;

    ScrollList scrollList{app};  // the rows
    std::string fl_pendingError; // a failed reload, waiting for the notice to close

    void enter() override;
    void setFriendList();
    void setFriendListEnd();
    void dispFriendList();
    void fl_goBack();
    // A row's buttons give the row's index; the questions act on the entry the row showed.
    void deleteFriend(int index);
    void fl_delFriend(const FriendEntry& entry);
    void fl_becomeFriend(int index);
    void fl_becomeOK(const FriendEntry& entry);
    void fl_becomeNG(const FriendEntry& entry);
    void menuOKInit();
    void menuNGInit();
    // A failed list load: the system error now, or once the notice it reloads behind is closed.
    void fl_listError(const std::string& message);
    void fl_closeNotice();

  protected:
    void leave() override { scrollList.fl_removeAllFlickEvent(); }
    void removeControl(View& control) override { removeAllFriendListEvent(control); }

  private:
    void removeAllFriendListEvent(View& control);
};

} // namespace tf
