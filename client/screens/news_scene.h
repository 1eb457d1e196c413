// The news scene: the server's items as rows of text of their own heights on the scrolling list,
// each with its date. Loading the list records the moment of reading for the title's badge.
#pragma once

#include "app/scene.h"
#include "screens/scroll_list.h"

#include <memory>
#include <string>
#include <vector>

namespace tf {

class NewsScene : public SceneOf<NewsScene> {
  public:
    using SceneOf::SceneOf;

    ScrollList scrollList{app};     // the rows
    std::vector<NewsItem> newsList; // the items the latest load brought

    void enter() override;
    void setNews();
    void loadNewsList();
    void dispNewsList();
    // A news row (newsDocMC) from its layout, and its init: date, HTML comment, fitted heights.
    std::unique_ptr<View> makeNewsDoc();
    void newsDocInit(View& row, const std::string& comment, const std::string& date);
    void nw_goBack();

  protected:
    void leave() override { scrollList.fl_removeAllFlickEvent(); }
    void removeControl(View& control) override { removeAllNewsEvent(control); }

  private:
    void removeAllNewsEvent(View& control);
};

} // namespace tf
