/*
 * Shows three help pages in turn, each held until a key is pressed, and goes back to the title
 * menu. Only the first page clears the screen; the later ones are printed under it and push it out
 * by scrolling, so they depend on their order and on each filling exactly 23 rows, prompt
 * included.
 */
#include <string>

#include "core/banner.h"
#include "game/game.h"

namespace yard::game {

namespace {

constexpr float kHeading = 4;
constexpr float kText = 12;
constexpr float kSample = 8;
constexpr std::string_view kContinue = "Press [Anykey] to continue";

// Each page is 23 screen lines: printed below the one before, the text
// window's scrolling brings it to rows 1 to 23 when its prompt shows.
void EndPage(Console& con) {
  con.setColor(kHeading);
  // The prompt is the 23rd row of its page.
  con.print(kContinue);
  con.waitKey();
}

void Heading(Console& con, std::string_view text) {
  con.setColor(kHeading);
  con.print(text);
}

void PageControls(Console& con) {
  con.clear();
  con.setColor(kHeading);
  PrintCentered(con, " I N S T R U C T I O N S ");
  con.setColor(kText);
  PrintCentered(con, "- - - - - - - - - - - - -");
  con.print("");
  con.print("");
  Heading(con, "CONTROLS");
  con.setColor(kText);
  // At 40 columns these 111 characters wrap to three rows, which count towards the 23, so new
  // wording can upset the page's length.
  con.print(
      "Each player has 8 keys which are used. Four are used for movement and the other used for shooting. The keys "
      "are");
  con.print("       Player 1       ");
  con.print("Movement      Shooting");
  // In code page 437, codes 24 and 25 are the up and down arrows, 17 and 16 the left and right
  // ones.
  con.print(std::string(3, ' ') + '\x18' + std::string(14, ' ') + 'P' + std::string(5, ' '));
  con.print(std::string(25, ' '));
  con.print(std::string(" \x11   \x10") + std::string(10, ' ') + "l   ' ");
  con.print(std::string(25, ' '));
  con.print(std::string(3, ' ') + '\x19' + std::string(14, ' ') + ";   ");
  con.print("       Player 2");
  con.print("Movement      Shooting");
  con.print("   t              w   ");
  con.print("");
  con.print(" f   h          a   d ");
  con.print("");
  con.print("   g              s ");
  EndPage(con);
}

void PageTiles(Console& con) {
  Heading(con, "WALLS");
  con.setColor(kText);
  con.print(
      "These are things that can not be walked through or over. They can be anything other than a fake, breakable, "
      "water.");
  con.setColor(kSample);
  // printInline keeps the cursor on the row, so these pieces form one sample row, which the print
  // ends.
  con.printInline("1,f,7,a,A,");
  con.printInline("\x04");
  con.printInline(",");
  con.print("\xDB");
  con.print("");

  Heading(con, "Players");
  con.setColor(kText);
  con.print("They can be any color. but you can tell the difference between each.");
  con.setColor(kSample);
  con.printInline("Player 1 :");
  con.print("\x01");
  con.printInline("Player 2 :");
  con.print("\x02");
  con.print("");

  Heading(con, "Fakes");
  con.setColor(kText);
  con.print("These can be any color. You can walk over them and shoot over them.");
  con.setColor(kSample);
  con.printInline("A fake ");
  // 0xB2 is 178, the code the match treats as a Fake; the later samples use 177 for a Breakable
  // and 176 for Water.
  con.print("\xB2");
  con.print("");

  Heading(con, "Breakables");
  con.setColor(kText);
  con.print("These can be any color. You can not walk on them but can be destroyed by");
  con.print("bullets to clear a way.");
  con.setColor(kSample);
  con.printInline("A Breakable ");
  con.print("\xB1");
  EndPage(con);
}

void PageWater(Console& con) {
  Heading(con, "Water");
  con.setColor(kText);
  con.print(
      "Water can be any color. It can not be walked on yet you can shoot a bullet over it without effect to the "
      "bullet.");
  con.setColor(kSample);
  con.printInline("A water ");
  con.print("\xB0");
  // Fills the page: 1 heading, 3 rows of text, 1 sample, these 17 empty rows and the prompt make
  // 23.
  for (int i = 0; i < 17; ++i) con.print("");
  EndPage(con);
}

}  // namespace

State Instructions(Game& g) {
  PageControls(g.con);
  PageTiles(g.con);
  PageWater(g.con);
  return State::Title;
}

}  // namespace yard::game
