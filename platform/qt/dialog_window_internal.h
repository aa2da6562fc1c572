#pragma once

// The Qt side of a DialogWindow; only the platform layer includes this.

#include <QDialog>
#include <QRect>
#include <map>

#include "platform/qt/dialog_window.h"

class QDropEvent;
class QLabel;

namespace varnolt::platform {

// Marks a combo box whose list keeps added entries sorted.
inline constexpr char kSortedProperty[] = "varnoltSortedList";

class DialogWindow : public QDialog {
 public:
  explicit DialogWindow(const DialogTemplate& dialog);

  void Add(const ControlTemplate& control);
  void SetClickHandler(int id, ClickHandler handler);
  void SetCloseGuard(CloseGuard guard) { closeGuard_ = std::move(guard); }
  void SetDropHandler(DropHandler handler);
  // The control with this id; an id the dialog does not hold is a caller's mistake.
  QWidget* Control(int id) const;
  // The same for an id the dialog may lack (nullptr then, quietly).
  QWidget* FindControl(int id) const;
  int Run(const DialogHandler& handler);
  void Close(int result);
  void Dispatch(DialogMessage message, int id, int code);

 protected:
  void done(int result) override;
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect ToPixels(const QRect& units) const;
  void Register(int id, QWidget* widget);
  void Clicked(int id);
  void AddLabel(const ControlTemplate& control, const QRect& geometry);
  void AddIcon(const ControlTemplate& control, const QRect& geometry);
  QWidget* AddButton(const ControlTemplate& control);
  QWidget* AddEdit(const ControlTemplate& control);
  QWidget* AddCombo(const ControlTemplate& control);
  void AddFocusable(const ControlTemplate& control, QWidget* widget, const QRect& geometry);
  void AnswerDrag(QDropEvent& event);

  std::uint32_t styles_ = 0;
  int baseWidth_ = 1;
  int baseHeight_ = 1;
  std::map<int, QWidget*> controls_;
  std::map<int, ClickHandler> clickHandlers_;
  CloseGuard closeGuard_;
  DropHandler dropHandler_;
  const DialogHandler* handler_ = nullptr;
  QLabel* pendingMnemonic_ = nullptr;
  QWidget* lastTabStop_ = nullptr;
  bool closed_ = false;
  int result_ = 0;
};

}  // namespace varnolt::platform
