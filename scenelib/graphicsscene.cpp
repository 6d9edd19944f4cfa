/*
 * Tells the scene model of every mouse press: it is activated before Qt delivers the press, and
 * gets the event afterwards.
 */
#include "scenelib/graphicsscene.h"

#include "scenelib/scenemodel.h"

namespace zra {

GraphicsScene::GraphicsScene(SceneModel* model, QObject* parent) : QGraphicsScene(parent), m_model(model) {}

void GraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_model->sceneActivated();
    QGraphicsScene::mousePressEvent(event);
    m_model->mousePressEvent(event);
}

} // namespace zra
