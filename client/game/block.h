// The block view: a number block hung on an 80 x 80 view of the field layer (falling or settled),
// or the next-block preview beside the field. It shows what the game simulation holds; the rules
// that move it live there. Positions are bottom-left corners in stage units;
// the view itself is placed by its top edge.
#pragma once

#include "gamecore/game_sim.h"
#include "platform/view.h"

#include <memory>
#include <string>

namespace tf {

struct AppRoot;

class Block : public ViewData {
  public:
    std::string describe() const override;

    // A new 80 x 80 block view with its base, face and clearing mark, not yet on the stage.
    static std::unique_ptr<View> makeView(AppRoot& root, std::string name);
    // Hangs a Block on a view from a layout (the preview), adding any part the layout lacks.
    static Block& attach(View& view, AppRoot& root);

    // Shows a block of this number at the column and row: -1 starts it above the field.
    void init(int column, int row, int number, double fallSpeed);
    // Shows the falling block where the game has it.
    void follow(const FallingBlock& f);
    // Puts the view at a cell and names it for that cell (settled or moved by compaction).
    void blockSet(int column, int row);
    // The preview's only operation.
    void dispNextBlock(int number);

    bool falling() const { return inAir; }
    double bottomY() const { return bottom; }

    // What the view shows of the game's block.
    int myNum = 1;
    int posX = 0;
    int posY = -1;
    double speed = 0;
    bool inAir = false;
    AppRoot* rootMC = nullptr;
    View* baseMC = nullptr;
    View* faceMC = nullptr;
    View* delMC = nullptr;

  private:
    void showNumber();
    void placeAt(double x, double bottomEdge);

    View* view = nullptr;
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
