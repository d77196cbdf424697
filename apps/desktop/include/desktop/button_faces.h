#pragma once

#include <QImage>
#include <QRgb>

#include <functional>

class QPainter;

// Drawing the picture-button faces the windows programs carry as PNG
// resources. Used by the programs' bitmap drawing tools, not by the
// programs. Faces are drawn in four shades that the programs map to the
// desktop's colours when they load them, without anti-aliasing so that no
// blended edge pixel escapes the mapping.
namespace zq::desktop::faces {

inline constexpr QRgb kBlack = 0xFF000000;
inline constexpr QRgb kShadow = 0xFF808080;
inline constexpr QRgb kFace = 0xFFC0C0C0;
inline constexpr QRgb kLight = 0xFFFFFFFF;

enum class Look { Normal, Pressed, Focused, Disabled };

// Draws a button's picture or label on a transparent w x h image, with
// anti-aliasing switched off.
using Content = std::function<void(QPainter&, int w, int h)>;

struct FaceStyle {
    // Whether a pressed face also gets the white edge at bottom and right.
    bool sunkenLightEdge = false;
    // Distance of the dotted focus rectangle from the face's border.
    int focusInset = 3;
};

// Fills w x h with the face colour and draws the raised (or sunken) edge.
void DrawFrame(QPainter& p, int w, int h, bool sunken, const FaceStyle& style = {});

// Every drawn pixel of content becomes dark grey with a white copy one
// pixel down and right, the way disabled controls are greyed.
QImage Emboss(const QImage& content);

// The face for one look: the frame, the content (moved one pixel down and
// right when pressed, embossed when disabled) and, when focused, a dotted
// rectangle.
QImage DrawButton(int w, int h, const Content& content, Look look, const FaceStyle& style = {});

}  // namespace zq::desktop::faces
