// The block view: a number block hung on an 80 x 80 view of the field layer (falling or settled),
// or the next-block preview beside the field. Positions are bottom-left corners in stage units;
// the view itself is placed by its top edge.
#pragma once

#include "platform/scheduler.h"
#include "platform/view.h"

#include <memory>
#include <string>

namespace tf {

struct AppRoot;

class Block : public ViewData {
  public:
    ~Block() override;
    std::string describe() const override;

    // A new 80 x 80 block view with its base, face and clearing mark, not yet on the stage.
    static std::unique_ptr<View> makeView(AppRoot& root, std::string name);
    // Hangs a Block on a view from a layout (the preview), adding any part the layout lacks.
    static Block& attach(View& view, AppRoot& root);

    // A new falling block: row -1 starts it above the field.
    void init(int column, int row, int number);
    // A block placed straight into a cell, settled and named for it.
    void initPut(int column, int row, int number);
    // One display frame of fall.
    void dropHandler();
    // Settles at the cell: enters the grid (or ends the game above the top row), then searches.
    void setBlock(int column, int row);
    // 0 right, 1 left.
    void moveBlock(int direction);
    void moveDrop();
    // Repositions a settled block at a cell, nothing else.
    void blockSet(int column, int row);
    // The preview's only operation.
    void dispNextBlock(int number);

    // Ends the fall for good (settled, or the game is over).
    void stopFall();
    // A paused block stays in the air but asks for no frames until it goes on.
    void pauseFall();
    void resumeFall();
    // In the air, paused or not.
    bool falling() const { return inAir; }
    double bottomY() const { return bottom; }

    int myNum = 1;
    int posX = 0;
    int posY = -1;
    double speed = 0;
    AppRoot* rootMC = nullptr;
    View* baseMC = nullptr;
    View* faceMC = nullptr;
    View* delMC = nullptr;

  private:
    void showNumber();
    void placeAt(double x, double bottomEdge);
    void setUp(int column, int row, int number); // what init and initPut share

    View* view = nullptr;
    Scheduler* scheduler = nullptr; // outlives every view; AppRoot may not at shutdown
    FrameId fallId = 0;
    bool inAir = false;
    double bottom = 0; // y of the bottom edge
};

// The character beside the field, one pose per picture.
namespace chara {
void init(View* charaMC);     // pose 1, at set-up
void drop(View* charaMC);     // pose 2, a number is drawn
void delBlock(View* charaMC); // pose 3, a group that sums to ten was found
void gameOver(View* charaMC); // pose 4
} // namespace chara

} // namespace tf
