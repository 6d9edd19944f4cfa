#pragma once
// zra::GraphicsScene: the QGraphicsScene of one scene model, which it tells about mouse presses.
// Created and owned by its scene model; GUI thread only.

#include "scenelib/scenelib_global.h"

#include <QGraphicsScene>

namespace zra {

class SceneModel;

class SCENELIB_EXPORT GraphicsScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit GraphicsScene(SceneModel* model, QObject* parent = nullptr);
    SceneModel* sceneModel() const { return m_model; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    SceneModel* m_model;
};

} // namespace zra
