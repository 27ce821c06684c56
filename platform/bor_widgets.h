#ifndef VARNEL_PLATFORM_BOR_WIDGETS_H_
#define VARNEL_PLATFORM_BOR_WIDGETS_H_

// The chiselled grey faces, bevels and shaded frames of the old dialogs,
// drawn with Qt.

#include <QPushButton>
#include <QWidget>
#include <optional>

#include "platform/bitmap.h"

class QPainter;
class QPalette;

namespace varnel {

// The grey of every dialog face and its two bevel shades.
QPalette DialogPalette();

// The chiselled grey face of a dialog: a raised plate with a fine groove
// inside its edge.
void PaintDialogFace(QPainter& painter, const QRect& rect);
// What lies inside that face's edge and groove: the room of its controls.
QRect DialogFaceInside(const QRect& rect);

// A two-pixel bevel: raised (light above and left) or recessed.
void PaintBevel(QPainter& painter, const QRect& rect, bool raised);

// A shaded frame behind a group of controls; it takes no input.
class ShadeFrame : public QWidget {
  Q_OBJECT
 public:
  ShadeFrame(bool raised, QWidget* parent);
  bool Raised() const { return raised_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool raised_;
};

// A bordered push button whose face is drawn by us: a glyph and a word
// for the standard buttons, a picture, or plain text.
class BorButton : public QPushButton {
  Q_OBJECT
 public:
  enum class Face { kText, kOk, kCancel, kYes, kNo, kPicture };
  BorButton(Face face, const QString& text, QWidget* parent);
  Face GetFace() const { return face_; }
  void SetPicture(const TBitmap& picture) { picture_ = picture; }
  const TBitmap& Picture() const { return picture_; }
  // The face a button with that id shows; kText for any other id.
  static Face FaceForId(int id);
  // Whether the template makes this the default button: it is drawn with
  // the thick frame while no other push button has the focus.
  void SetTemplateDefault(bool template_default) { template_default_ = template_default; }
  // Whether it is drawn with the thick frame now.
  bool Emphasised() const;
  // Glyph above the word (true) or beside it; by default as the button's
  // own width allows. A dialog sets it alike for a row of buttons.
  void SetStacked(std::optional<bool> stacked) { stacked_ = stacked; }
  bool Stacked() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The black frame, thick when emphasised, and the bevel, pressed in
  // while down.
  void PaintFrame(QPainter& painter, bool down);
  // The face of OK, Cancel, Yes and No: a glyph and its word in inner.
  void PaintGlyphAndWord(QPainter& painter, const QRect& inner);

  Face face_;
  TBitmap picture_;
  bool template_default_ = false;
  std::optional<bool> stacked_;
};

}  // namespace varnel

#endif  // VARNEL_PLATFORM_BOR_WIDGETS_H_
