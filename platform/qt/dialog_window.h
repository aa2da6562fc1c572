#pragma once

// Dialog windows built at run time, on Qt Widgets.
//
// A dialog starts empty (caption, size in dialog units, styles, font); controls are added
// one by one, each with an id, a kind, a text, a position and size in dialog units and a
// style. The dialog then runs modally with one handler that receives three messages:
// Initialize (once, before the dialog first shows), Command (a button click, Enter on
// the default button, Esc as the IDCANCEL command, a click on a notifying static text;
// with the control's id and a notification code) and Close (once, whatever way the
// dialog is closed). A button may instead have a click handler of its own, a close
// guard may keep the dialog open when it is asked to close, and a drop handler lets the
// dialog's owner decide what files and folders dropped on it mean.
//
// Dialog units follow the classic rule: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height, so a layout
// keeps its proportions whatever font the desktop substitutes.
//
// Everything here belongs to the thread that runs the windows; a background thread
// reaches a window only through Qt's queued signals, never by calling in here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varnolt::platform {

class DialogWindow;
using WindowHandle = DialogWindow*;

// The standard command ids of dialogs.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
// Controls the program never addresses again (labels, images) carry this id.
inline constexpr int kIdNone = -1;

// The notification code of a click.
inline constexpr int kClicked = 0;
// The notification code of an edit box with the kNotify style whose text changed.
inline constexpr int kChanged = 1;

enum DialogStyle : std::uint32_t {
  kDialogSystemMenu = 1u << 0,   // title bar with close box
  kDialogMinimizeBox = 1u << 1,  // a top-level window that can be minimised
  kDialogModalFrame = 1u << 2,   // a pop-up dialog over its owner
  kDialogCentered = 1u << 3,     // centred in the screen's work area
};

// An EtchedLine is a sunken horizontal line, as drawn between parts of a dialog.
enum class ControlKind {
  StaticText,
  IconImage,
  PushButton,
  EditBox,
  ComboBox,
  ProgressBar,
  CheckBox,
  EtchedLine,
  Picture  // drawn from shapes (SetPictureShapes); its text is what a screen reader says
};

enum ControlStyle : std::uint32_t {
  kStyleNone = 0,
  kTabStop = 1u << 0,
  kDefaultButton = 1u << 1,
  kCenterVertically = 1u << 2,  // static text centred vertically on one line; without it a
                                // static text starts at the top and wraps its lines
  kNoPrefix = 1u << 3,          // "&" in a static text is shown as it is
  kNotify = 1u << 4,            // a static text that reports clicks as commands, an edit
                                // box that reports each change of its text (kChanged)
  kMultiline = 1u << 6,         // edit box with many lines; Enter makes a new line
  kAutoHorizontalScroll = 1u << 7,
  kHorizontalScrollBar = 1u << 8,
  kVerticalScrollBar = 1u << 9,
  kSortedList = 1u << 11,  // combo box whose added entries are kept in sorted order
};

struct DialogTemplate {
  std::string Caption;
  int Width = 0;  // dialog units
  int Height = 0;
  std::uint32_t Styles = 0;
  std::string FontName = "MS Sans Serif";
  int FontPoints = 8;
  WindowHandle Owner = nullptr;
};

struct ControlTemplate {
  int Id = kIdNone;
  ControlKind Kind = ControlKind::StaticText;
  std::string Text;  // for an icon image: the icon's name
  int X = 0;         // dialog units
  int Y = 0;
  int Width = 0;
  int Height = 0;
  std::uint32_t Style = kStyleNone;
  std::string AccessibleName;  // what a screen reader says, when the text does not tell
};

enum class DialogMessage { Initialize, Command, Close };

using DialogHandler =
    std::function<void(WindowHandle window, DialogMessage message, int id, int code)>;
using ClickHandler = std::function<void(WindowHandle window)>;
// Asked before the dialog closes, whichever way it is closed; false keeps it open.
using CloseGuard = std::function<bool(WindowHandle window)>;

// Offered: a drag hovers over the dialog, and the handler only says whether it would take
// what it carries (the drag then shows whether it can drop). Dropped: the handler takes
// it, and says whether it did.
enum class DropStage { Offered, Dropped };
// Given the local paths a drag carries, in its order; true accepts them.
using DropHandler = std::function<bool(WindowHandle window, const std::vector<std::string>& paths,
                                       DropStage stage)>;

// Creates the dialog hidden. Release it with RunModal or DestroyDialog.
WindowHandle CreateDialogWindow(const DialogTemplate& dialog);
void AddControl(WindowHandle window, const ControlTemplate& control);
void SetClickHandler(WindowHandle window, int id, ClickHandler handler);
// A guard that refuses drops that request to close: the dialog stays as it is, and its
// owner closes it later with CloseDialog, which asks the guard again.
void SetCloseGuard(WindowHandle window, CloseGuard guard);
// Lets files and folders be dropped anywhere on the dialog, also over its controls; an
// empty handler refuses drops again. Drags that carry no URL (text) or a URL that is not a
// local file (a web address) are refused without asking the handler; text dragged over an
// enabled edit box still goes into that box. A drop is answered as a copy (or a link),
// never as a move, so the source never deletes what it gave.
void SetDropHandler(WindowHandle window, DropHandler handler);
void DestroyDialog(WindowHandle window);

// Delivers Initialize, shows the dialog centred, and runs it until it is closed; the
// owner is disabled meanwhile. Destroys the dialog and returns the result given to
// CloseDialog (0 after the title-bar close box).
int RunModal(WindowHandle window, const DialogHandler& handler);

// Asks the close guard, if any; then delivers Close to the handler and ends the modal run
// with result. A dialog is closed once; later calls do nothing.
void CloseDialog(WindowHandle window, int result);

// Texts. Multi-line edit text crosses this layer with CR LF line breaks.
void SetControlText(WindowHandle window, int id, const std::string& text);
std::string ControlText(WindowHandle window, int id);
void SetWindowIcon(WindowHandle window, const std::string& iconName);
void LimitTextLength(WindowHandle window, int id, int characters);

void EnableControl(WindowHandle window, int id, bool enabled);
void ShowControl(WindowHandle window, int id, bool shown);

// The list of a combo box. AddListEntry keeps a sorted list sorted (case-insensitive);
// InsertListEntry puts the text at index and never sorts.
void AddListEntry(WindowHandle window, int id, const std::string& text);
void InsertListEntry(WindowHandle window, int id, int index, const std::string& text);
// Removes the entry at index; the edit field keeps its text.
void RemoveListEntry(WindowHandle window, int id, int index);
int ListEntryCount(WindowHandle window, int id);
std::string ListEntry(WindowHandle window, int id, int index);
int SelectedListIndex(WindowHandle window, int id);  // -1 when none
// Selects the first entry from the top whose text begins with prefix (case-insensitive)
// and shows it in the edit field; returns its index, or -1 (the selection is unchanged).
int SelectListEntryStartingWith(WindowHandle window, int id, const std::string& prefix);

void SetProgressRange(WindowHandle window, int id, int minimum, int maximum);
void SetProgressPosition(WindowHandle window, int id, int position);

struct Colour {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
};
// What a picture control draws, in order. Coordinates are fractions of the picture's
// width and height from its top left corner, so the picture keeps its layout at any size.
enum class ShapeKind { FilledRect, Line, Text };
struct PictureShape {
  ShapeKind Kind = ShapeKind::FilledRect;
  double X0 = 0;  // a line from (X0, Y0) to (X1, Y1); a text starts at (X0, Y0)
  double Y0 = 0;
  double X1 = 0;
  double Y1 = 0;
  Colour Ink;
  std::string Text;
};
// Replaces the picture's shapes and repaints it.
void SetPictureShapes(WindowHandle window, int id, std::vector<PictureShape> shapes);

// Text colour, and the background colour when given (the dialog's own otherwise).
void SetControlColours(WindowHandle window, int id, Colour text, const Colour* background);
// Uses the desktop's font for icon captions on the control, underlined.
void UseUnderlinedIconTitleFont(WindowHandle window, int id);

// A check box's state.
void SetChecked(WindowHandle window, int id, bool checked);
bool IsChecked(WindowHandle window, int id);

// Makes the push button the dialog's default button (the one Enter presses); the others
// lose that role.
void SetDefaultButton(WindowHandle window, int id);

enum class FontFamily { Serif, SansSerif };
struct FontRequest {
  std::string Face;  // the named face; the font system substitutes one of family if absent
  FontFamily Family = FontFamily::SansSerif;
  int PixelHeight = 0;  // character height without internal leading
  bool Bold = false;
};
// Gives the control its own font, without repainting it now.
void SetControlFont(WindowHandle window, int id, const FontRequest& font);

// Repaints the control at once, not at the next turn of the event loop.
void RepaintControlNow(WindowHandle window, int id);

// Moves the keyboard focus to the control.
void FocusControl(WindowHandle window, int id);

}  // namespace varnolt::platform
