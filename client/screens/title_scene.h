// The title: the hub with its nine buttons, the day count and at most one prompt per visit.
#pragma once

#include "app/scene.h"

#include <string>

namespace tf {

class TitleScene : public SceneOf<TitleScene> {
  public:
    using SceneOf::SceneOf;

    void enter() override { setTitle(); }
    void setTitle();
    void setTitleContinue();
    void t_go(const std::string& scene);
    void t_openPage(const std::string& url);
    void t_goStart();
    void t_goRanking();
    void t_goHowto();
    void t_goRecomend();
    void t_goFriend();
    void t_goNews();
    void t_goSetting();
    void t_goOther();
    void t_goHP();
    void t_checkReviewMsg();
    void t_friendRequestCheck();
    void t_closeMenuB();
    void t_goReview();
    void t_reviewAfter();
    void t_closeMenu();
    void t_closeMenuF();

  protected:
    void removeControl(View& control) override { removeAllTitleEvent(control); }

  private:
    void removeAllTitleEvent(View& control);
};

} // namespace tf
