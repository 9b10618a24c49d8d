// The statements of drawing, windows, the text window and events: each evaluates its values and hands them
// to the machine's graphics (opl_graphics.h).
#include <cstring>
#include <optional>
#include <unordered_map>

#include "frame/leave.h"
#include "host/oplrun/format.h"
#include "host/oplrun/lexer.h"
#include "host/oplrun/machine.h"
#include "host/oplrun/nodes.h"

namespace trailmark::oplrun {
namespace {

// Packs the argument counts a statement accepts into one mask, bit n standing for n arguments:
// Counts({1, 3}) is 2 | 8 = 10. A count must stay below 32, the width of the mask.
constexpr uint32_t Counts(std::initializer_list<int> counts) {
  uint32_t bits = 0;
  for (const int count : counts) bits |= 1u << count;
  return bits;
}

constexpr Type W = Type::kWord;
constexpr Type L = Type::kLong;
constexpr Type T = Type::kText;

// Each row's type list spells out the longest form of its statement, and the mask tells which
// lengths are accepted, shorter forms being cut from the end: gPRINTB takes from its first two
// types to all six. No row has more than six types, which is the room ScreenStatement::Exec has
// for values. FindScreenStatement hands out pointers to these rows, so the table must not change
// once built.
const std::vector<ScreenStatementInfo>& ScreenStatements() {
  static const std::vector<ScreenStatementInfo> table = {
      {"gAT", ScreenKeyword::kAt, {W, W}, Counts({2})},
      {"gMOVE", ScreenKeyword::kMove, {W, W}, Counts({2})},
      {"gLINETO", ScreenKeyword::kLineTo, {W, W}, Counts({2})},
      {"gLINEBY", ScreenKeyword::kLineBy, {W, W}, Counts({2})},
      {"gBOX", ScreenKeyword::kBox, {W, W}, Counts({2})},
      {"gFILL", ScreenKeyword::kFill, {W, W, W}, Counts({3})},
      {"gCLS", ScreenKeyword::kCls, {}, Counts({0})},
      {"gCIRCLE", ScreenKeyword::kCircle, {W, W}, Counts({1, 2})},
      {"gELLIPSE", ScreenKeyword::kEllipse, {W, W, W}, Counts({2, 3})},
      {"gINVERT", ScreenKeyword::kInvert, {W, W}, Counts({2})},
      {"gCOPY", ScreenKeyword::kCopy, {W, W, W, W, W, W}, Counts({6})},
      {"gGMODE", ScreenKeyword::kGraphicsMode, {W}, Counts({1})},
      {"gTMODE", ScreenKeyword::kTextMode, {W}, Counts({1})},
      {"gCOLOR", ScreenKeyword::kColor, {W, W, W}, Counts({3})},
      {"gCOLORBACKGROUND", ScreenKeyword::kColorBackground, {W, W, W}, Counts({3})},
      {"gFONT", ScreenKeyword::kFont, {L}, Counts({1})},
      {"gSTYLE", ScreenKeyword::kStyle, {W}, Counts({1})},
      {"gPRINTB", ScreenKeyword::kPrintBox, {T, W, W, W, W, W}, Counts({2, 3, 4, 5, 6})},
      {"gBORDER", ScreenKeyword::kBorder, {W, W, W}, Counts({1, 3})},
      {"gXBORDER", ScreenKeyword::kExtendedBorder, {W, W, W, W}, Counts({2, 4})},
      {"gSETWIN", ScreenKeyword::kSetWindow, {W, W, W, W}, Counts({2, 4}), false, true},
      {"gORDER", ScreenKeyword::kOrder, {W, W}, Counts({2}), false, true},
      {"gVISIBLE", ScreenKeyword::kVisible, {W}, Counts({1}), true, true},
      {"gUPDATE", ScreenKeyword::kUpdate, {W}, Counts({0, 1}), true},
      {"AT", ScreenKeyword::kTextAt, {W, W}, Counts({2})},
      {"CLS", ScreenKeyword::kTextCls, {}, Counts({0})},
      {"SCREEN", ScreenKeyword::kTextScreen, {W, W, W, W}, Counts({2, 4})},
      {"FONT", ScreenKeyword::kTextFont, {L, W}, Counts({2})},
      {"STYLE", ScreenKeyword::kTextStyle, {W}, Counts({1})},
      {"PAUSE", ScreenKeyword::kPause, {W}, Counts({1})},
      {"POINTERFILTER", ScreenKeyword::kPointerFilter, {W, W}, Counts({2})},
  };
  return table;
}

// Serves all the statements of the table: arguments are evaluated in one common way, and only the
// call to the graphics depends on the id. Neither the count nor the types are checked here, so the
// arguments must already fit the id's row.
class ScreenStatement final : public Statement {
 public:
  ScreenStatement(ScreenKeyword id, std::vector<ExprPtr> arguments)
      : id_(id), arguments_(std::move(arguments)) {
    arguments_.shrink_to_fit();
  }

  void Exec(Machine& machine) const override {
    // An argument that was left out stays 0, which gPRINTB passes on for its last three values.
    int32_t v[6] = {};
    const std::size_t count = arguments_.size();
    TextValue text;
    // Arguments are evaluated from left to right, and all of them before the switch, so an error
    // in one means the statement itself draws nothing. Integers keep the index of their argument:
    // in gPRINTB the text leaves v[0] at 0 and the second argument is v[1]. There is one text
    // buffer, so a row can have only one text argument.
    for (std::size_t i = 0; i < count; ++i) {
      if (arguments_[i]->GetType() == Type::kText) {
        arguments_[i]->Text(machine, text);
      } else {
        v[i] = arguments_[i]->Int(machine);
      }
    }
    OplGraphics& graphics = machine.Graphics();
    // Gives an optional trailing pair, starting at argument `first`, as a size. gBORDER with one
    // argument has count 1, so size(1) is empty; with three it is {v[1], v[2]}. Only the first of
    // the pair is tested, because the masks of these statements never allow half a pair.
    const auto size = [&](std::size_t first) -> std::optional<platform::Size> {
      if (count <= first) return std::nullopt;
      return platform::Size{v[first], v[first + 1]};
    };
    switch (id_) {
      case ScreenKeyword::kAt:
        return graphics.At(v[0], v[1]);
      case ScreenKeyword::kMove:
        return graphics.Move(v[0], v[1]);
      case ScreenKeyword::kLineTo:
        return graphics.LineTo(v[0], v[1]);
      case ScreenKeyword::kLineBy:
        return graphics.LineBy(v[0], v[1]);
      case ScreenKeyword::kBox:
        return graphics.Box(v[0], v[1]);
      case ScreenKeyword::kFill:
        return graphics.Fill(v[0], v[1], v[2]);
      case ScreenKeyword::kCls:
        return graphics.Cls();
      case ScreenKeyword::kCircle:
        return graphics.Circle(v[0], count > 1 && v[1] != 0);
      case ScreenKeyword::kEllipse:
        return graphics.Ellipse(v[0], v[1], count > 2 && v[2] != 0);
      case ScreenKeyword::kInvert:
        return graphics.Invert(v[0], v[1]);
      case ScreenKeyword::kCopy:
        return graphics.Copy(v[0], v[1], v[2], v[3], v[4], v[5]);
      case ScreenKeyword::kGraphicsMode:
        return graphics.GraphicsMode(v[0]);
      case ScreenKeyword::kTextMode:
        return graphics.TextMode(v[0]);
      case ScreenKeyword::kColor:
        return graphics.Color(v[0], v[1], v[2]);
      case ScreenKeyword::kColorBackground:
        return graphics.ColorBackground(v[0], v[1], v[2]);
      case ScreenKeyword::kFont:
        return graphics.Font(v[0]);
      case ScreenKeyword::kStyle:
        return graphics.Style(v[0]);
      case ScreenKeyword::kPrintBox:
        // The third argument defaults to 2, which the zero filling cannot supply: a text and 50
        // become PrintBox(text, 50, 2, 0, 0, 0).
        return graphics.PrintBox(text.View(), v[1], count > 2 ? v[2] : 2, v[3], v[4], v[5]);
      case ScreenKeyword::kBorder:
        return graphics.Border(v[0], size(1));
      case ScreenKeyword::kExtendedBorder:
        return graphics.ExtendedBorder(v[0], v[1], size(2));
      case ScreenKeyword::kSetWindow:
        return graphics.SetWindow(v[0], v[1], size(2));
      case ScreenKeyword::kOrder:
        return graphics.Order(v[0], v[1]);
      case ScreenKeyword::kVisible:
        return graphics.SetVisible(v[0] != 0);
      case ScreenKeyword::kUpdate:
        // Without an argument this is a different operation, so the count decides and not the
        // value: an explicit 0 goes to SetAutoUpdate(false).
        if (count == 0) return graphics.UpdateScreen();
        return graphics.SetAutoUpdate(v[0] != 0);
      case ScreenKeyword::kTextAt:
        return graphics.TextAt(v[0], v[1]);
      case ScreenKeyword::kTextCls:
        return graphics.TextCls();
      case ScreenKeyword::kTextScreen:
        return graphics.TextScreen(v[0], v[1],
                                   count > 2 ? std::optional<platform::Point>({v[2], v[3]}) : std::nullopt);
      case ScreenKeyword::kTextFont:
        return graphics.TextFont(v[0], v[1]);
      case ScreenKeyword::kTextStyle:
        return graphics.TextStyle(v[0]);
      case ScreenKeyword::kPause:
        return graphics.Pause(v[0]);
      case ScreenKeyword::kPointerFilter:
        return graphics.PointerFilter(v[0], v[1]);
    }
  }

 private:
  ScreenKeyword id_;
  std::vector<ExprPtr> arguments_;
};

class GraphicsPrint final : public Statement {
 public:
  explicit GraphicsPrint(std::vector<PrintItem> items) : items_(std::move(items)) {}
  void Exec(Machine& machine) const override {
    // The whole line is drawn as one text, so that it is measured and placed as one.
    std::string line;
    // Print is called after the loop, so if an item raises an error no part of the line is drawn.
    // The items 5, with a space after it, and "ab" give "5 ab".
    for (const PrintItem& item : items_) {
      const Expr& value = *item.value;
      switch (value.GetType()) {
        case Type::kWord:
        case Type::kLong:
          line += std::to_string(value.Int(machine));
          break;
        case Type::kFloat:
          line += FormatGeneral(value.Real(machine));
          break;
        case Type::kText: {
          // View() points into this buffer, so its characters must be copied to the line before
          // the buffer goes out of scope.
          TextValue text;
          value.Text(machine, text);
          line += text.View();
          break;
        }
      }
      if (item.spaceAfter) line += ' ';
    }
    machine.Graphics().Print(line);
  }

 private:
  std::vector<PrintItem> items_;
};

// Hands the graphics a copy of the whole array, every element of it and not just those the program
// has filled. The slot must hold an array of 16-bit elements, which is not checked here.
class Poly final : public Statement {
 public:
  explicit Poly(int32_t slot) : slot_(slot) {}
  void Exec(Machine& machine) const override {
    // The slot is looked up at each execution, so the node holds an index and no pointer into the
    // machine's data.
    const Slot& array = machine.slots[slot_];
    std::vector<int16_t> points(static_cast<std::size_t>(array.elements));
    std::memcpy(points.data(), array.data, points.size() * sizeof(int16_t));
    machine.Graphics().Poly(points);
  }

 private:
  int32_t slot_;
};

// Fetches an event into a local buffer and then copies it to the program's array, which this node
// leaves untouched if the fetch raises an error.
class GetEvent final : public Statement {
 public:
  static constexpr int32_t kElements = 16;
  explicit GetEvent(int32_t slot) : slot_(slot) {}
  void Exec(Machine& machine) const override {
    const Slot& array = machine.slots[slot_];
    // Tested before an event is asked for, since the copy below always writes 16 longs, 64 bytes.
    // An array of 15 fails; in one of 20 the last four elements keep their values.
    if (array.elements < kElements) {
      Fail(error::kArgument, "GETEVENT32 needs an array of at least 16 longs");
    }
    int32_t event[kElements];
    machine.Graphics().GetEvent(event);
    std::memcpy(array.data, event, sizeof event);
  }

 private:
  int32_t slot_;
};

}  // namespace

// Both the table's names and the one looked up go through UpperName, so they are compared in the
// same form. Returns null for a name that is not in the table, which includes gPRINT, gPOLY and
// GETEVENT32.
const ScreenStatementInfo* FindScreenStatement(std::string_view name) {
  // Built once, on the first call. The pointers stay valid because the table they lead to is a
  // static that never grows. If two rows had the same name, emplace would keep the first.
  static const std::unordered_map<std::string, const ScreenStatementInfo*> kByName = [] {
    std::unordered_map<std::string, const ScreenStatementInfo*> map;
    for (const ScreenStatementInfo& info : ScreenStatements()) map.emplace(UpperName(info.name), &info);
    return map;
  }();
  // The longest name, gCOLORBACKGROUND, has exactly 16 characters, so a longer one cannot match
  // and needs no converted copy. A longer name added to the table would never be found unless this
  // limit rises too.
  if (name.size() > 16) return nullptr;
  const auto found = kByName.find(UpperName(name));
  return found == kByName.end() ? nullptr : found->second;
}

const std::vector<std::string>& ScreenKeywordNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const ScreenStatementInfo& info : ScreenStatements()) all.push_back(UpperName(info.name));
    // These statements have node classes of their own and no row in the table, so they are added
    // by hand, already in upper case. Another statement made that way has to be added here as
    // well.
    for (const char* name : {"GPRINT", "GPOLY", "GETEVENT32"}) all.emplace_back(name);
    return all;
  }();
  return names;
}

bool IsWindowBuiltin(Builtin id) {
  return id == Builtin::kCreateWindow || id == Builtin::kRank || id == Builtin::kOriginX ||
         id == Builtin::kOriginY;
}

// The caller must have matched the arguments to the id's row, since Exec reads them by position.
std::unique_ptr<Statement> MakeScreenStatement(ScreenKeyword id, std::vector<ExprPtr> arguments) {
  return std::make_unique<ScreenStatement>(id, std::move(arguments));
}

std::unique_ptr<Statement> MakeGraphicsPrint(std::vector<PrintItem> items) {
  // Moving a vector keeps its capacity, so what was left over from building the list is given back
  // before the node takes it.
  items.shrink_to_fit();
  return std::make_unique<GraphicsPrint>(std::move(items));
}

// `slot` is an index into machine.slots.
std::unique_ptr<Statement> MakePoly(int32_t slot) {
  return std::make_unique<Poly>(slot);
}

// The length of the array is checked when the statement runs, but not its element type: the slot
// must be that of an array of longs.
std::unique_ptr<Statement> MakeGetEvent(int32_t slot) {
  return std::make_unique<GetEvent>(slot);
}

}  // namespace trailmark::oplrun
