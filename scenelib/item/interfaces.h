#pragma once
// The small interfaces through which selection frames, scene models and position controllers
// act on an object item without knowing its class. Implemented by zra::ObjectItem and
// zra::ZRObjectItem; called on the GUI thread.

#include "scenelib/scenelib_global.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtPlugin>

class QWidget;

namespace zra {

struct PlayCtx;

// What an item's selection marker looks like and which arrow keys move it (low byte only).
enum Attribute : unsigned long long {
    Attr_RotateFrame = 0x01,       // frame with rotation handle and floating menu
    Attr_NoResize = 0x02,          // no resize handles
    Attr_ResizeVertical = 0x04,    // Top/Bottom handles only
    Attr_ResizeHorizontal = 0x08,  // Left/Right handles only
    Attr_NoBorder = 0x10,          // plain marker without its border rectangle
    Attr_KeyMoveHorizontal = 0x20, // Left/Right arrows move the selection; makes the item focusable
    Attr_KeyMoveVertical = 0x40,   // Up/Down arrows move the selection
    Attr_KeepMarker = 0x80,        // the marker survives deselection
};

// The resize handles of a selection frame; left side 0 3 5, right 2 4 7, top 0 1 2, bottom 5 6 7.
enum Handle : int {
    NoHandle = -1,
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Left = 3,
    Right = 4,
    BottomLeft = 5,
    Bottom = 6,
    BottomRight = 7,
};

// Turns v by degrees (counter-clockwise in a y-down scene means clockwise on screen, as Qt
// rotates items); components below 0.0001 in magnitude become exactly 0.
SCENELIB_EXPORT void rotateVector2d(QPointF& v, double degrees);

class SCENELIB_EXPORT IResizable {
public:
    enum State : int { ResizeBegin = 0, Resizing = 1, ResizeEnd = 2, RotateBegin = 3, RotateEnd = 4 };
    enum Side : int { SideNone = 0, SideStart = 1, SideEnd = 2 };

    virtual ~IResizable();
    virtual QPointF pos() const = 0;
    virtual QRectF rect() const = 0;
    virtual double rot() const = 0;
    virtual QSizeF minimumSize() const = 0;
    virtual QSizeF maximumSize() const = 0;
    // d1/d2: change of the top-left/bottom-right corner in item coordinates, relative to pos/rect.
    virtual void setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                               const QPointF& bottomRightDelta, double rotation, double rotationDelta) = 0;
    virtual void alignItemSizeToRaster(Side side1, Side side2, double dx, double dy) = 0;
    virtual void resizeState(State state, Handle handle) = 0;
};

class SCENELIB_EXPORT ISelectable {
public:
    virtual ~ISelectable();
    virtual bool isSecondarySelected() const = 0;
    virtual void setSecondarySelected(bool on) = 0;
    virtual bool isFocusSelected() const = 0;
    virtual void setFocusSelected(bool on) = 0;
};

class SCENELIB_EXPORT IMoveable {
public:
    virtual ~IMoveable();
    virtual void moveDelta(const QPointF& delta) = 0;
    // The scene rectangle the item's centre area must stay in; an empty rectangle means none.
    virtual QRectF positionBounding() = 0;
    virtual void alignItemPositionToRaster(double rasterX, double rasterY) = 0;
};

class SCENELIB_EXPORT IMenuable {
public:
    virtual ~IMenuable();
    virtual QWidget* menuForEdit() = 0;
    virtual QWidget* menuForContent() = 0;
    virtual QWidget* menuForFloating() = 0;
};

// Playback hooks the view calls once per frame (possibly from the host's playback thread,
// serialised by the view's lock).
class SCENELIB_EXPORT IPlayAble {
public:
    virtual ~IPlayAble();
    virtual int playFrame(PlayCtx& ctx) = 0;
    virtual int stopFrame() = 0;
    virtual int lastPlayerError() = 0;
    virtual QString errorMsg(int code) = 0;
    virtual void clearLastError() = 0;
};

// Host-defined project events; the scene library only forwards them to the items.
enum ProjectEvent : int {
    ProjectEvent_None = 0,
};

} // namespace zra

Q_DECLARE_INTERFACE(zra::IPlayAble, "IPlayAble")
