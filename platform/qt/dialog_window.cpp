/*
 * Builds Qt dialogs from templates measured in dialog units and drives them through a plain,
 * handle-based interface. DialogWindow turns each ControlTemplate into a Qt widget placed in
 * pixels and registers it under its id. It routes clicks, edits, closes and file drags into one
 * DialogMessage handler, which is set only while Run executes, or into per-id click handlers and a
 * close guard. The free functions take a WindowHandle, look the control up by id and act on it
 * through whichever widget type it turns out to be. A dialog is created with CreateDialogWindow,
 * filled with AddControl, and then either run and deleted by RunModal or deleted unrun by
 * DestroyDialog.
 */
#include "platform/qt/dialog_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "platform/qt/dialog_window_internal.h"
#include "platform/qt/icon_resources.h"

namespace varnolt::platform {
namespace {

// The classic average character width: the width of the 52 letters, halved and rounded.
constexpr char kAverageWidthSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Half the sample's 52 letters: dividing the sample width by it gives twice the average width,
// which the constructor then halves with rounding.
constexpr int kAverageWidthSampleHalf = 26;
// A dialog unit is a quarter of the average character width horizontally and an eighth of the line
// height vertically.
constexpr int kHorizontalUnitsPerCharacter = 4;
constexpr int kVerticalUnitsPerCharacter = 8;
constexpr int kIconPixels = 32;

QString FromText(const std::string& text) {
  return QString::fromStdString(text);
}

// Qt widgets use LF alone while callers pass and expect CR LF, so texts are converted on the way
// in and back again on the way out.
QString FromCrLfText(const std::string& text) {
  QString converted = FromText(text);
  converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return converted;
}

// Every LF becomes CR LF, so text read back from a label or a multi-line box always has CR LF
// breaks, whatever was set.
std::string ToCrLfText(QString text) {
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text.toStdString();
}

Qt::WindowFlags FlagsFor(std::uint32_t styles) {
  // CustomizeWindowHint makes Qt show only the title-bar buttons requested below, so without
  // kDialogSystemMenu there is no close button.
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags |= (styles & kDialogModalFrame) != 0 ? Qt::Dialog : Qt::Window;
  if ((styles & kDialogSystemMenu) != 0) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  }
  if ((styles & kDialogMinimizeBox) != 0) {
    flags |= Qt::WindowMinimizeButtonHint;
  }
  return flags;
}

// A multi-line edit box that takes only text from a paste. Ctrl+V and the middle click
// hand the box whatever the clipboard or the selection holds; when that is nothing (an
// empty clipboard under X11), Qt 6.4's own insertion crashes, so data without text
// inserts nothing.
class TextBox final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return HoldsText(source) && QPlainTextEdit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (HoldsText(source)) {
      QPlainTextEdit::insertFromMimeData(source);
    }
  }

 private:
  static bool HoldsText(const QMimeData* source) { return source != nullptr && source->hasText(); }
};

// A static text that reports clicks as commands of its id.
class ClickReporter : public QObject {
 public:
  // Parented to the window, the filter is deleted together with it.
  ClickReporter(DialogWindow* window, int id) : QObject(window), window_(window), id_(id) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true consumes the release, so the label never sees it; other events and other
    // buttons pass on.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      window_->Dispatch(DialogMessage::Command, id_, kClicked);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  DialogWindow* window_;
  int id_;
};

// The local paths of the URLs a drag carries, or nothing when it carries no URL or one
// that is not a local file.
std::optional<std::vector<std::string>> LocalPaths(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().isEmpty()) {
    return std::nullopt;
  }
  std::vector<std::string> paths;
  // A single URL that is not a local file rejects the whole drag, so the drop handler only ever
  // sees lists of local paths.
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) {
      return std::nullopt;
    }
    paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// The dropped entries are only read: a copy when the source allows it, else a link, never a
// move, after which the source would delete them.
Qt::DropAction ReadingDropAction(Qt::DropActions possible) {
  if (possible.testFlag(Qt::CopyAction)) {
    return Qt::CopyAction;
  }
  // IgnoreAction means the drag cannot be taken without a move, and AnswerDrag then refuses it.
  return possible.testFlag(Qt::LinkAction) ? Qt::LinkAction : Qt::IgnoreAction;
}

// A picture drawn from shapes; its text is its accessible description, the picture's
// text equivalent.
class PictureControl final : public QWidget {
 public:
  explicit PictureControl(QWidget* parent) : QWidget(parent) {}

  void SetShapes(std::vector<PictureShape> shapes) {
    shapes_ = std::move(shapes);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    // Shape coordinates are fractions of the control's size, mapped onto 0 to width - 1 and 0 to
    // height - 1 so that 1.0 lands on the last pixel: in a control 101 pixels wide, an X0 of 0.5
    // is pixel 50.
    const double width = this->width() - 1;
    const double height = this->height() - 1;
    for (const PictureShape& shape : shapes_) {
      const QColor ink(shape.Ink.Red, shape.Ink.Green, shape.Ink.Blue);
      const QPointF from(shape.X0 * width, shape.Y0 * height);
      const QPointF to(shape.X1 * width, shape.Y1 * height);
      switch (shape.Kind) {
        case ShapeKind::FilledRect:
          painter.fillRect(QRectF(from, to).normalized(), ink);
          break;
        case ShapeKind::Line:
          painter.setPen(ink);
          painter.drawLine(from, to);
          break;
        case ShapeKind::Text:
          painter.setPen(ink);
          // Text is laid out from its start point to the control's bottom-right corner; X1 and Y1
          // are not used for it.
          painter.drawText(QRectF(from, QPointF(width, height)), Qt::AlignLeft | Qt::AlignTop,
                           QString::fromStdString(shape.Text));
          break;
      }
    }
  }

 private:
  std::vector<PictureShape> shapes_;
};

}  // namespace

DialogWindow::DialogWindow(const DialogTemplate& dialog)
    : QDialog(dialog.Owner, FlagsFor(dialog.Styles)), styles_(dialog.Styles) {
  QFont font(FromText(dialog.FontName), dialog.FontPoints);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  const QFontMetrics metrics(font);
  const int sampleWidth = metrics.horizontalAdvance(QLatin1String(kAverageWidthSample));
  // Integer division throughout: a sample 338 pixels wide gives 338 / 26 = 13, and (13 + 1) / 2 =
  // 7 pixels per character.
  baseWidth_ = (sampleWidth / kAverageWidthSampleHalf + 1) / 2;
  baseHeight_ = metrics.height();
  setWindowTitle(FromText(dialog.Caption));
  // The size is fixed, so the user cannot resize the dialog; only the template's width and height
  // are converted here.
  setFixedSize(ToPixels(QRect(0, 0, dialog.Width, dialog.Height)).size());
}

QRect DialogWindow::ToPixels(const QRect& units) const {
  const auto horizontal = [this](int value) {
    // Rounded to the nearest pixel: with a base width of 7, 40 units give 40 * 7 / 4 = 70 pixels;
    // with a line height of 16, 12 units give 24.
    return static_cast<int>(std::lround(value * baseWidth_ / double{kHorizontalUnitsPerCharacter}));
  };
  const auto vertical = [this](int value) {
    return static_cast<int>(std::lround(value * baseHeight_ / double{kVerticalUnitsPerCharacter}));
  };
  return {horizontal(units.x()), vertical(units.y()), horizontal(units.width()),
          vertical(units.height())};
}

QWidget* DialogWindow::FindControl(int id) const {
  const auto found = controls_.find(id);
  // Returns null quietly, unlike Control, for callers that handle a missing control themselves.
  return found == controls_.end() ? nullptr : found->second;
}

// A setter or getter called with an id the dialog never created has a mistake in its caller
// (a wrong id, or a control of another page), so it must not pass as a control that does
// nothing: debug builds stop at once, release builds name the id in a warning.
QWidget* DialogWindow::Control(int id) const {
  QWidget* control = FindControl(id);
  if (control == nullptr) {
    qWarning("DialogWindow: no control with id %d", id);
    // Q_ASSERT_X does nothing in release builds, so callers still get null there and must check
    // it.
    Q_ASSERT_X(false, "DialogWindow::Control", "no control with this id");
  }
  return control;
}

void DialogWindow::Register(int id, QWidget* widget) {
  // Controls with kIdNone stay unreachable by id; a second control with the same id replaces the
  // first in the map, while both widgets stay on the dialog.
  if (id != kIdNone) {
    controls_[id] = widget;
  }
}

void DialogWindow::Dispatch(DialogMessage message, int id, int code) {
  // handler_ points at Run's argument and is null outside Run, so messages before or after a run
  // go nowhere; an empty handler is skipped as well.
  if (handler_ != nullptr && *handler_) {
    (*handler_)(this, message, id, code);
  }
}

void DialogWindow::Clicked(int id) {
  // A click handler set for the id takes the click in place of the dialog handler, which then
  // hears nothing of it.
  const auto own = clickHandlers_.find(id);
  if (own != clickHandlers_.end()) {
    own->second(this);
  } else {
    Dispatch(DialogMessage::Command, id, kClicked);
  }
}

void DialogWindow::Close(int result) {
  // closed_ makes a second Close do nothing, so the Close message is sent once; the guard can veto
  // a close and leave the dialog open.
  if (closed_ || (closeGuard_ && !closeGuard_(this))) {
    return;
  }
  closed_ = true;
  // The handler hears Close while the controls can still be read, before done ends the event loop.
  Dispatch(DialogMessage::Close, 0, 0);
  done(result);
}

int DialogWindow::Run(const DialogHandler& handler) {
  handler_ = &handler;
  // Initialize is sent before the window shows, so the handler can fill the controls and may even
  // close the dialog at once.
  Dispatch(DialogMessage::Initialize, 0, 0);
  if ((styles_ & kDialogCentered) != 0) {
    // The dialog is centred on the available area of its owner's screen, or of its own screen when
    // it has no owner.
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  // When Initialize already closed the dialog, exec is skipped and the result recorded by done is
  // returned.
  const int result = closed_ ? result_ : exec();
  // Cleared so that no message after Run reaches the handler, which belongs to the caller.
  handler_ = nullptr;
  return result;
}

void DialogWindow::done(int result) {
  // Close and QDialog's own ways of ending both pass here, so result_ and closed_ always match how
  // the dialog ended.
  result_ = result;
  closed_ = true;
  QDialog::done(result);
}

// Esc gives the IDCANCEL command, as a click on that button when the dialog has one.
void DialogWindow::reject() {
  // QDialog::reject is never called, so Esc never closes the dialog by itself; with a disabled
  // Cancel button, Esc does nothing.
  auto* cancel = qobject_cast<QPushButton*>(FindControl(kIdCancel));
  if (cancel == nullptr) {
    Dispatch(DialogMessage::Command, kIdCancel, kClicked);
  } else if (cancel->isEnabled()) {
    cancel->click();
  }
}

// The title-bar close box (and the window manager's close) closes with result 0, unless
// the close guard keeps the dialog open.
void DialogWindow::closeEvent(QCloseEvent* event) {
  // If the dialog was closed earlier, Close returns at once with closed_ still true, so the event
  // is accepted.
  Close(0);
  if (closed_) {
    event->accept();
  } else {
    event->ignore();
  }
}

// With a drop handler the dialog watches the drags of the whole application: Qt hands a
// drag to the enabled control under the cursor that takes drops (the combo boxes' edit
// fields, the names box) before the dialog, so the dialog answers file drags wherever on
// it they hover. Text drags stay with an edit box that takes them.
void DialogWindow::SetDropHandler(DropHandler handler) {
  // The application-wide filter is installed or removed only when the handler goes from empty to
  // set or back, so repeated calls never install it twice.
  const bool watching = static_cast<bool>(dropHandler_);
  dropHandler_ = std::move(handler);
  setAcceptDrops(static_cast<bool>(dropHandler_));
  if (dropHandler_ && !watching) {
    qApp->installEventFilter(this);
  } else if (!dropHandler_ && watching) {
    qApp->removeEventFilter(this);
  }
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
    return QDialog::eventFilter(watched, event);
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events for widgets outside this dialog, such as other windows, pass through unchanged.
  if (!dropHandler_ || widget == nullptr || (widget != this && !isAncestorOf(widget))) {
    return QDialog::eventFilter(watched, event);
  }
  auto* drag = static_cast<QDropEvent*>(event);
  // Returning false lets a child handle drags without URLs, such as text for an edit box; drags
  // with URLs are answered by the dialog even over a child.
  if (widget != this && !drag->mimeData()->hasUrls()) {
    return false;
  }
  AnswerDrag(*drag);
  // Returning true keeps Qt from delivering the event to the widget, whose own answer would
  // otherwise replace the dialog's.
  return true;
}

void DialogWindow::AnswerDrag(QDropEvent& event) {
  const Qt::DropAction action = ReadingDropAction(event.possibleActions());
  const std::optional<std::vector<std::string>> paths = LocalPaths(event.mimeData());
  const DropStage stage = event.type() == QEvent::Drop ? DropStage::Dropped : DropStage::Offered;
  // The handler is asked only when an action and local paths exist: at each DragEnter and DragMove
  // as Offered, and at the drop as Dropped. A false answer refuses the drag.
  if (action != Qt::IgnoreAction && paths && dropHandler_(this, *paths, stage)) {
    event.setDropAction(action);
    event.accept();
  } else {
    event.ignore();
  }
}

void DialogWindow::AddLabel(const ControlTemplate& control, const QRect& geometry) {
  auto* label = new QLabel(this);
  label->setGeometry(geometry);
  label->setFocusPolicy(Qt::NoFocus);
  if ((control.Style & kNoPrefix) != 0) {
    // Plain text shows the text as it is, with no rich-text interpretation.
    label->setTextFormat(Qt::PlainText);
  } else if (control.Text.find('&') != std::string::npos) {
    pendingMnemonic_ = label;  // its "&" letter moves the focus to the next control
  }
  label->setText(FromCrLfText(control.Text));
  // Vertically centred labels stay on one line; top-aligned labels wrap long text.
  if ((control.Style & kCenterVertically) != 0) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  } else {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
  }
  if ((control.Style & kNotify) != 0) {
    label->setCursor(Qt::PointingHandCursor);
    // A notify label reports a left click as a kClicked command of its id, as a button would.
    label->installEventFilter(new ClickReporter(this, control.Id));
  }
  Register(control.Id, label);
}

void DialogWindow::AddIcon(const ControlTemplate& control, const QRect& geometry) {
  auto* image = new QLabel(this);
  // Icons are always 32 by 32 pixels at the template's top-left corner; its width and height are
  // not used.
  image->setGeometry(QRect(geometry.topLeft(), QSize(kIconPixels, kIconPixels)));
  image->setPixmap(LoadIconResource(control.Text).pixmap(kIconPixels, kIconPixels));
  Register(control.Id, image);
}

QWidget* DialogWindow::AddButton(const ControlTemplate& control) {
  auto* button = new QPushButton(FromText(control.Text), this);
  button->setAutoDefault(true);  // Enter on a focused button clicks it
  button->setDefault((control.Style & kDefaultButton) != 0);
  const int id = control.Id;
  // The id is captured by value, so each button reports its own id through Clicked, where a click
  // handler may take it first.
  connect(button, &QPushButton::clicked, this, [this, id] { Clicked(id); });
  return button;
}

QWidget* DialogWindow::AddEdit(const ControlTemplate& control) {
  if ((control.Style & kMultiline) == 0) {
    auto* edit = new QLineEdit(FromText(control.Text), this);
    edit->setFrame(true);
    if ((control.Style & kNotify) != 0) {
      const int id = control.Id;
      // textChanged also fires for text set by code, SetControlText included, so the handler hears
      // those changes too.
      connect(edit, &QLineEdit::textChanged, this,
              [this, id] { Dispatch(DialogMessage::Command, id, kChanged); });
    }
    return edit;
  }
  // Multi-line boxes send no change notification; Tab moves the focus instead of inserting a tab.
  auto* edit = new TextBox(FromCrLfText(control.Text), this);
  edit->setTabChangesFocus(true);
  if ((control.Style & kAutoHorizontalScroll) != 0) {
    // Without kAutoHorizontalScroll, long lines wrap at the box's width.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  edit->setHorizontalScrollBarPolicy(
      (control.Style & kHorizontalScrollBar) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  edit->setVerticalScrollBarPolicy(
      (control.Style & kVerticalScrollBar) != 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  return edit;
}

QWidget* DialogWindow::AddCombo(const ControlTemplate& control) {
  auto* combo = new QComboBox(this);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);  // typed text joins the list only by code
  combo->setCompleter(nullptr);                 // the edit field does not complete by itself
  combo->setEditText(FromText(control.Text));
  if ((control.Style & kSortedList) != 0) {
    // Read back by AddListEntry to keep the list in order.
    combo->setProperty(kSortedProperty, true);
  }
  return combo;
}

void DialogWindow::AddFocusable(const ControlTemplate& control, QWidget* widget,
                                const QRect& geometry) {
  if (qobject_cast<QComboBox*>(widget) != nullptr) {
    // The template's height includes the dropped list; the closed box is one line high.
    widget->setGeometry(geometry.x(), geometry.y(), geometry.width(), widget->sizeHint().height());
  } else {
    widget->setGeometry(geometry);
  }
  // Controls without kTabStop are skipped by Tab but still take the focus on a click.
  widget->setFocusPolicy((control.Style & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
  if (!control.AccessibleName.empty()) {
    widget->setAccessibleName(FromText(control.AccessibleName));
  }
  // A label with a "&" letter waits here for the next focusable control created, whatever its
  // kind.
  if (pendingMnemonic_ != nullptr) {
    pendingMnemonic_->setBuddy(widget);
    pendingMnemonic_ = nullptr;
  }
  if ((control.Style & kTabStop) != 0) {
    if (lastTabStop_ != nullptr) {
      // The tab order follows the order in which tab-stop controls are added.
      setTabOrder(lastTabStop_, widget);
    }
    lastTabStop_ = widget;
  }
  Register(control.Id, widget);
}

void DialogWindow::Add(const ControlTemplate& control) {
  // Template coordinates are converted once here; every widget below takes them in pixels.
  const QRect geometry = ToPixels(QRect(control.X, control.Y, control.Width, control.Height));
  QWidget* focusable = nullptr;
  switch (control.Kind) {
    case ControlKind::StaticText:
      AddLabel(control, geometry);
      // Labels, icons, progress bars, pictures and lines return early: they take no focus and join
      // neither the tab order nor a pending mnemonic.
      return;
    case ControlKind::IconImage:
      AddIcon(control, geometry);
      return;
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(this);
      bar->setTextVisible(false);
      bar->setGeometry(geometry);
      Register(control.Id, bar);
      return;
    }
    case ControlKind::Picture: {
      auto* picture = new PictureControl(this);
      picture->setGeometry(geometry);
      picture->setAccessibleName(FromText(control.AccessibleName));
      Register(control.Id, picture);
      return;
    }
    case ControlKind::EtchedLine: {
      auto* line = new QFrame(this);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      line->setGeometry(geometry);
      Register(control.Id, line);
      return;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(FromText(control.Text), this);
      const int id = control.Id;
      // clicked fires for user clicks and click(), not for setChecked, so SetChecked sends no
      // command.
      connect(box, &QCheckBox::clicked, this, [this, id] { Clicked(id); });
      focusable = box;
      break;
    }
    case ControlKind::PushButton:
      focusable = AddButton(control);
      break;
    case ControlKind::EditBox:
      focusable = AddEdit(control);
      break;
    case ControlKind::ComboBox:
      focusable = AddCombo(control);
      break;
  }
  AddFocusable(control, focusable, geometry);
}

void DialogWindow::SetClickHandler(int id, ClickHandler handler) {
  clickHandlers_[id] = std::move(handler);
}

WindowHandle CreateDialogWindow(const DialogTemplate& dialog) {
  // The window is created without being shown; it must be ended by RunModal or DestroyDialog,
  // which delete it.
  return new DialogWindow(dialog);
}

void AddControl(WindowHandle window, const ControlTemplate& control) {
  window->Add(control);
}

void SetClickHandler(WindowHandle window, int id, ClickHandler handler) {
  window->SetClickHandler(id, std::move(handler));
}

void SetCloseGuard(WindowHandle window, CloseGuard guard) {
  window->SetCloseGuard(std::move(guard));
}

void SetDropHandler(WindowHandle window, DropHandler handler) {
  window->SetDropHandler(std::move(handler));
}

void DestroyDialog(WindowHandle window) {
  delete window;
}

int RunModal(WindowHandle window, const DialogHandler& handler) {
  // The window is deleted as soon as Run returns, so the handle must not be used afterwards.
  const int result = window->Run(handler);
  delete window;
  return result;
}

void CloseDialog(WindowHandle window, int result) {
  window->Close(result);
}

void SetControlText(WindowHandle window, int id, const std::string& text) {
  QWidget* control = window->Control(id);
  // QCheckBox is a QAbstractButton, so check boxes and push buttons share one branch; labels and
  // multi-line boxes get CR LF turned into LF.
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(FromCrLfText(text));
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(FromText(text));
  } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(FromText(text));
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
    edit->setPlainText(FromCrLfText(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    combo->setEditText(FromText(text));
  } else if (auto* picture = dynamic_cast<PictureControl*>(control)) {
    picture->setAccessibleDescription(FromCrLfText(text));
  }
}

std::string ControlText(WindowHandle window, int id) {
  QWidget* control = window->Control(id);
  if (auto* label = qobject_cast<QLabel*>(control)) {
    return ToCrLfText(label->text());
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    return button->text().toStdString();
  }
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    return line->text().toStdString();
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
    return ToCrLfText(edit->toPlainText());
  }
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // For an editable combo box this is the edit field's text, which need not match any list
    // entry.
    return combo->currentText().toStdString();
  }
  if (auto* picture = dynamic_cast<PictureControl*>(control)) {
    return ToCrLfText(picture->accessibleDescription());
  }
  // Controls that hold no text, such as progress bars and lines, read as empty.
  return {};
}

void SetPictureShapes(WindowHandle window, int id, std::vector<PictureShape> shapes) {
  if (auto* picture = dynamic_cast<PictureControl*>(window->Control(id))) {
    picture->SetShapes(std::move(shapes));
  }
}

void SetWindowIcon(WindowHandle window, const std::string& iconName) {
  const QIcon icon = LoadIconResource(iconName);
  // An icon that cannot be loaded leaves the current window icon as it is.
  if (!icon.isNull()) {
    window->setWindowIcon(icon);
  }
}

void LimitTextLength(WindowHandle window, int id, int characters) {
  if (auto* line = qobject_cast<QLineEdit*>(window->Control(id))) {
    // Applies to single-line edits only; other controls ignore the limit.
    line->setMaxLength(characters);
  }
}

void EnableControl(WindowHandle window, int id, bool enabled) {
  if (QWidget* control = window->Control(id)) {
    control->setEnabled(enabled);
  }
}

void ShowControl(WindowHandle window, int id, bool shown) {
  QWidget* control = window->Control(id);
  if (control == nullptr) {
    return;
  }
  // Qt hands the focus of a hidden control to the next one, and a focused button takes
  // Enter: hiding a focused Next would make the Enter that follows click Cancel. The focus
  // goes to the dialog itself instead, where Enter means the default button, and a hidden
  // default button means nothing.
  const bool hadFocus = !shown && control->hasFocus();
  control->setVisible(shown);
  if (hadFocus) {
    window->setFocus(Qt::OtherFocusReason);
  }
}

namespace {

// Inserts into a combo box's list without touching what its edit field shows: Qt would
// otherwise select the first entry put into an empty list.
void InsertKeepingEditText(QComboBox* combo, int index, const QString& text) {
  const bool wasEmpty = combo->count() == 0;
  const QString editText = combo->currentText();
  combo->insertItem(index, text);
  if (wasEmpty) {
    // Index -1 clears the selection Qt made, and the old edit text is put back.
    combo->setCurrentIndex(-1);
    combo->setEditText(editText);
  }
}

}  // namespace

void AddListEntry(WindowHandle window, int id, const std::string& text) {
  auto* combo = qobject_cast<QComboBox*>(window->Control(id));
  if (combo == nullptr) {
    return;
  }
  const QString entry = FromText(text);
  int index = combo->count();
  if (combo->property(kSortedProperty).toBool()) {
    index = 0;
    // Sorted lists insert after every entry that compares less or equal, ignoring case: with
    // "apple" and "Banana", "banana" goes in at index 2, after "Banana".
    while (index < combo->count() &&
           QString::compare(combo->itemText(index), entry, Qt::CaseInsensitive) <= 0) {
      ++index;
    }
  }
  InsertKeepingEditText(combo, index, entry);
}

void InsertListEntry(WindowHandle window, int id, int index, const std::string& text) {
  if (auto* combo = qobject_cast<QComboBox*>(window->Control(id))) {
    InsertKeepingEditText(combo, index, FromText(text));
  }
}

void RemoveListEntry(WindowHandle window, int id, int index) {
  auto* combo = qobject_cast<QComboBox*>(window->Control(id));
  // An index out of range changes nothing.
  if (combo == nullptr || index < 0 || index >= combo->count()) {
    return;
  }
  const QString editText = combo->currentText();
  const bool wasCurrent = combo->currentIndex() == index;
  combo->removeItem(index);
  // Removing the current entry would make Qt show another; the selection is cleared and the edit
  // text restored instead.
  if (wasCurrent) {
    combo->setCurrentIndex(-1);
    combo->setEditText(editText);
  }
}

int ListEntryCount(WindowHandle window, int id) {
  const auto* combo = qobject_cast<QComboBox*>(window->Control(id));
  // A missing control, or one that is not a list, counts as empty.
  return combo == nullptr ? 0 : combo->count();
}

std::string ListEntry(WindowHandle window, int id, int index) {
  const auto* combo = qobject_cast<QComboBox*>(window->Control(id));
  return combo == nullptr ? std::string() : combo->itemText(index).toStdString();
}

int SelectedListIndex(WindowHandle window, int id) {
  const auto* combo = qobject_cast<QComboBox*>(window->Control(id));
  // -1 when nothing is selected, as after typing or after InsertKeepingEditText cleared it, or
  // when the control is not a combo box.
  return combo == nullptr ? -1 : combo->currentIndex();
}

int SelectListEntryStartingWith(WindowHandle window, int id, const std::string& prefix) {
  auto* combo = qobject_cast<QComboBox*>(window->Control(id));
  if (combo == nullptr) {
    return -1;
  }
  const QString start = FromText(prefix);
  for (int index = 0; index < combo->count(); ++index) {
    // The first entry in list order whose start matches, ignoring case, is selected; an empty
    // prefix matches the first entry.
    if (combo->itemText(index).startsWith(start, Qt::CaseInsensitive)) {
      combo->setCurrentIndex(index);
      // The edit field shows the whole entry, not just the prefix.
      combo->setEditText(combo->itemText(index));
      return index;
    }
  }
  return -1;
}

void SetProgressRange(WindowHandle window, int id, int minimum, int maximum) {
  if (auto* bar = qobject_cast<QProgressBar*>(window->Control(id))) {
    bar->setRange(minimum, maximum);
  }
}

void SetProgressPosition(WindowHandle window, int id, int position) {
  if (auto* bar = qobject_cast<QProgressBar*>(window->Control(id))) {
    bar->setValue(position);
  }
}

void SetControlColours(WindowHandle window, int id, Colour text, const Colour* background) {
  QWidget* control = window->Control(id);
  if (control == nullptr) {
    return;
  }
  QPalette palette = control->palette();
  // All three colour groups are set, so the colours stay the same when the window loses focus or
  // the control is disabled.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, QColor(text.Red, text.Green, text.Blue));
    if (background != nullptr) {
      palette.setColor(group, QPalette::Window,
                       QColor(background->Red, background->Green, background->Blue));
    }
  }
  control->setPalette(palette);
  // The Window colour is painted only with autoFillBackground; without a background the fill is
  // turned off, so the parent shows through.
  control->setAutoFillBackground(background != nullptr);
}

void UseUnderlinedIconTitleFont(WindowHandle window, int id) {
  if (QWidget* control = window->Control(id)) {
    // The application's font, not the dialog's, so this text keeps the system size whatever font
    // the template chose.
    QFont font = QApplication::font();
    font.setUnderline(true);
    control->setFont(font);
  }
}

void SetChecked(WindowHandle window, int id, bool checked) {
  if (auto* box = qobject_cast<QCheckBox*>(window->Control(id))) {
    box->setChecked(checked);
  }
}

bool IsChecked(WindowHandle window, int id) {
  const auto* box = qobject_cast<QCheckBox*>(window->Control(id));
  return box != nullptr && box->isChecked();
}

void SetDefaultButton(WindowHandle window, int id) {
  auto* chosen = qobject_cast<QPushButton*>(window->Control(id));
  if (chosen == nullptr) {
    return;
  }
  // findChildren searches all descendants, so after this call the chosen button is the only
  // default button on the dialog.
  for (QPushButton* button : window->findChildren<QPushButton*>()) {
    button->setDefault(button == chosen);
  }
}

void SetControlFont(WindowHandle window, int id, const FontRequest& request) {
  QWidget* control = window->Control(id);
  if (control == nullptr) {
    return;
  }
  QFont font(FromText(request.Face));
  font.setStyleHint(request.Family == FontFamily::Serif ? QFont::Serif : QFont::SansSerif);
  // The height is set in pixels, not points, so it does not follow the dialog's font size; the
  // style hint picks a family when the face is missing.
  font.setPixelSize(request.PixelHeight);
  font.setBold(request.Bold);
  control->setFont(font);
}

void RepaintControlNow(WindowHandle window, int id) {
  if (QWidget* control = window->Control(id)) {
    // repaint paints at once, unlike update, which waits for the event loop.
    control->repaint();
  }
}

void FocusControl(WindowHandle window, int id) {
  if (QWidget* control = window->Control(id)) {
    control->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace varnolt::platform
