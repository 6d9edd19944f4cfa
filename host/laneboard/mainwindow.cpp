/*
 * Builds the editor window and connects its parts, then routes menu actions to them. The parts are
 * the library, canvas and timeline views sharing one undo stack, the project document, the
 * session, the docks, the menus, the transport toolbar and playback. The constructor's order
 * matters: buildViews creates the members that later steps use, buildDocks creates file-less
 * actions that buildFileMenu adds, and buildTransport finds actions by the names buildMenus gave
 * them. Every move of the undo stack's index runs documentChanged, which brings timing, extent,
 * library layout, lanes and the shown frame back in step. Project files go through ProjectSession,
 * and clip edits go through TimelineEdits and BuddyLinker.
 */
#include "host/laneboard/mainwindow.h"

#include "bridge/bgcontext.h"
#include "host/devad/playback.h"
#include "host/laneboard/accessibility.h"
#include "host/laneboard/buddies.h"
#include "host/laneboard/canvasview.h"
#include "host/laneboard/exportdialog.h"
#include "host/laneboard/libraryview.h"
#include "host/laneboard/mediakind.h"
#include "host/laneboard/meterwidget.h"
#include "host/laneboard/projectsession.h"
#include "host/laneboard/prompter.h"
#include "host/laneboard/timelineedits.h"
#include "host/laneboard/timelineview.h"
#include "host/project/clippayload.h"
#include "host/project/pluginloader.h"
#include "plugins/common/plugin.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <limits>

namespace laneboard {

MainWindow::MainWindow(const project::PluginLoader& plugins, QWidget* parent)
    : QMainWindow(parent), m_plugins(plugins), m_defaultPrompter(std::make_unique<Prompter>())
{
    // The window owns a default Prompter. setPrompter can swap in another one, and passing null
    // restores this default.
    m_prompter = m_defaultPrompter.get();
    setObjectName(kObjectName);
    setAccessibleName(tr("ZRAVEdit"));
    installAccessibility();
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    resize(1280, 800);
    // The order matters. The session needs the document and undo stack, the docks make the
    // file-less actions, the menus add them, and the transport looks up actions by name.
    buildViews();
    buildSession();
    buildDocks();
    buildMenus();
    buildTransport();
    statusBar()->setAccessibleName(tr("Status"));
    // Runs after the docks and toolbar exist. Qt's restoreState matches saved entries by object
    // name.
    restoreLayout();
    updateTitle();
    // Needs m_timeLabel from buildTransport and m_playback from buildViews.
    updateTime();
}

MainWindow::~MainWindow()
{
    // The views clear their undo stack as they go: nothing may answer that any more.
    disconnect(m_undo->undoStack(), nullptr, this, nullptr);
    // The bus callback holds this window as its user pointer, so it is removed before the window
    // goes.
    if (CD && m_seekSubscription >= 0)
        CD->bus->unsubscribe(m_seekSubscription);
    // The playback thread walks the canvas: it ends before the views go.
    delete m_playback;
    m_playback = nullptr;
    // The views hand their items back to the creators, which are members: the views go first.
    delete m_buddies;
    delete m_timeline;
    delete m_canvas;
    delete m_library;
    // A panel of the properties dock belongs to its item class, not to the dock.
    if (m_editPanel)
        m_editPanel->setParent(nullptr);
}

void MainWindow::buildViews()
{
    m_library = new LibraryView;
    m_canvas = new CanvasView;
    m_timeline = new TimelineView;
    m_library->setPlugins(&m_plugins);
    m_canvas->setPlugins(&m_plugins);
    // The view IDs 3, 2 and 1 match the views' own IDs and the document's view list below.
    m_libraryCreator = std::make_unique<project::ItemCreator>(m_plugins, 3);
    m_canvasCreator = std::make_unique<project::ItemCreator>(m_plugins, 2);
    m_timelineCreator = std::make_unique<project::ItemCreator>(m_plugins, 1);
    m_libraryPos = std::make_unique<LibraryPosCtrl>();
    m_canvasPos = std::make_unique<CanvasPosCtrl>();
    // fps is read from the document at each call. Until the document exists a few lines down, 25
    // is used.
    m_timelinePos = std::make_unique<TimelinePosCtrl>([this] { return m_document ? m_document->canvas.fps : 25.0; });
    m_library->initALL(m_libraryCreator.get(), m_libraryPos.get());
    m_canvas->initALL(m_canvasCreator.get(), m_canvasPos.get());
    m_timeline->initALL(m_timelineCreator.get(), m_timelinePos.get());
    // The library's context menu offers only Delete. The timeline also offers Edit.
    m_library->setMenuFlags(zra::GraphicsBaseView::Menu_Delete);
    m_timeline->setMenuFlags(zra::GraphicsBaseView::Menu_Delete | zra::GraphicsBaseView::Menu_Edit);

    // One undo stack for the whole editor: the last gesture is undone wherever it was made.
    m_undo = m_timeline->undoCtrl();
    m_canvas->reset_undoCtrl(m_undo);
    m_library->reset_undoCtrl(m_undo);
    // Every push, undo or redo moves the index, so documentChanged runs after each change wherever
    // it was made.
    connect(m_undo->undoStack(), &QUndoStack::indexChanged, this, &MainWindow::documentChanged);
    // cleanChanged drives the title's modified marker.
    connect(m_undo->undoStack(), &QUndoStack::cleanChanged, this, &MainWindow::updateTitle);

    // The document finds each view by the same ID its creator uses.
    m_document = std::make_unique<project::ProjectDocument>(QList<project::ProjectDocument::View>{
        {3, m_library}, {2, m_canvas}, {1, m_timeline}});
    m_canvas->setCanvasSize(QSize(m_document->canvas.width, m_document->canvas.height));
    m_timeline->setTimelineState(&m_document->timeline);
    m_timeline->setFps(m_document->canvas.fps);
    m_timeline->updateExtent();
    m_library->relayout();

    m_buddies = new BuddyLinker(m_canvas, m_timeline, this);
    // TimelineEdits needs the linker, so it is made after it.
    m_edits = std::make_unique<TimelineEdits>(m_canvas, m_timeline, m_buddies);
    m_playback = new devad::Playback(m_canvas);
    m_playback->setFps(m_document->canvas.fps);
    // These hooks are read when playback needs them, so they always see the current timeline and
    // buddies.
    m_playback->compositionEnd = [this] { return m_timeline->compositionEnd(); };
    m_playback->beforePlay = [this] { m_buddies->syncAllTiming(); };
    // A type with no descriptor counts as not seen.
    m_playback->isSeenKind = [this](int type) {
        const share::PluginDescriptor* kind = m_plugins.descriptor(type);
        return kind && kind->seen;
    };
    m_buddies->playhead = [this] { return m_playback->position(); };
    // Moving or trimming a bar brings its canvas half to the same timing.
    m_timelinePos->onTimingChanged = [this](zra::ObjectItem* bar) {
        BuddyLinker::syncTiming(dynamic_cast<zra::ZRObjectItem*>(bar));
    };

    // Edit requests from any view open the properties dock. Mode 2 means nothing is shown.
    for (project::ItemCreator* creator : {m_libraryCreator.get(), m_canvasCreator.get(), m_timelineCreator.get()})
        creator->onEdit = [this](zra::ObjectItem* item, int mode) { showProperties(item, mode); };

    connect(m_library, &LibraryView::filesDropped, this, [this](const QStringList& files) { importFiles(files); });
    connect(m_library, &LibraryView::placeRequested, this, &MainWindow::placeTile);
    connect(m_timeline, &TimelineView::seekRequested, m_playback, &devad::Playback::seek);
    connect(m_timeline, &TimelineView::timelineStateChanged, this, [this] {
        // Lane changes are applied to both views, then the current frame is redrawn to match.
        applyLanes();
        m_playback->showFrame();
    });
    connect(m_playback, &devad::Playback::positionChanged, this, [this](int pts) {
        m_timeline->setPlayhead(pts);
        // Items the playhead showed again show whether their clips are selected.
        m_buddies->showSelectionOnCanvas();
        updateTime();
        // The Properties panels show keyed values at the playhead.
        if (CD)
            CD->bus->post("playhead", bg::Value::fromInt(pts), 0);
    });
    if (CD) {
        bg::ValChangedCb seek;
        seek.user = this;
        // The window comes back through ctx.user. The seek is queued to the window's event loop
        // rather than run inside the bus call.
        seek.fn = [](const char*, const bg::Value& value, const bg::ValChangedCtx& ctx) {
            auto* window = static_cast<MainWindow*>(ctx.user);
            const int pts = value.toInt();
            QMetaObject::invokeMethod(window, [window, pts] { window->m_playback->seek(pts); }, Qt::QueuedConnection);
            return 0;
        };
        m_seekSubscription = CD->bus->subscribe("seek", seek);
    }
    // Keeps the play action's text, icon and check mark in step with playback, whatever started or
    // stopped it.
    connect(m_playback, &devad::Playback::playingChanged, this, [this](bool playing) {
        m_playAction->setText(playing ? tr("Pause") : tr("Play"));
        m_playAction->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        m_playAction->setChecked(playing);
    });
    connect(m_playback, &devad::Playback::playError, this,
            [this](const QString& text) { statusBar()->showMessage(tr("Playback: %1").arg(text), 10000); });
}

void MainWindow::buildSession()
{
    // The session works on the same document and shared undo stack that the views use.
    m_session = new ProjectSession(*m_document, *m_undo, this);
    m_session->setPrompter(m_prompter);
    // Playback is paused before the document is replaced. showNewDocument then sets the views up
    // for the new one.
    connect(m_session, &ProjectSession::aboutToReplace, m_playback, &devad::Playback::pause);
    connect(m_session, &ProjectSession::replaced, this, &MainWindow::showNewDocument);
    connect(m_session, &ProjectSession::titleChanged, this, [this] {
        updateTitle();
        updateTime();
    });
    connect(m_session, &ProjectSession::message, statusBar(), &QStatusBar::showMessage);
}

void MainWindow::buildDocks()
{
    // The canvas is the central widget. The library, timeline and properties live in docks around
    // it.
    setCentralWidget(m_canvas);

    auto* libraryPanel = new QWidget;
    auto* layout = new QVBoxLayout(libraryPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* import = new QPushButton(tr("Import…"));
    import->setObjectName("importButton");
    import->setAccessibleName(tr("Import media"));
    import->setToolTip(tr("Import movies, pictures and sound files into the library (Ctrl+I)"));
    connect(import, &QPushButton::clicked, this, &MainWindow::importDialog);
    layout->addWidget(import);
    // A button and a File menu action for each kind whose plug-in makes its clips without a file.
    for (const project::PluginInfo& plugin : m_plugins.plugins()) {
        // Plug-ins that are not usable, or that have no file-less entry, get no button or action.
        const share::FileLessEntry* entry = plugin.usable ? plugin.descriptor->fileLess : nullptr;
        if (!entry)
            continue;
        // The plug-in's texts are translated in the plug-in's own context.
        const QString tip = QCoreApplication::translate(entry->context, entry->toolTip);
        QList<QKeySequence> keys;
        if (entry->shortcut)
            keys.append(QKeySequence(entry->shortcut));
        // The action is made without a menu. buildFileMenu adds it later from m_fileLessActions,
        // so this must run first.
        QAction* action = addAction(nullptr, QStringLiteral("actionNew%1").arg(entry->id).toUtf8().constData(),
                                    QCoreApplication::translate(entry->context, entry->menuText), tip, keys);
        const int type = plugin.type;
        connect(action, &QAction::triggered, this, [this, type] { newFileLess(type); });
        m_fileLessActions.append(action);

        auto* button = new QPushButton(QCoreApplication::translate(entry->context, entry->label));
        button->setObjectName(QStringLiteral("new%1Button").arg(entry->id));
        // The tooltip names the first shortcut in the platform's notation, for example "tip
        // (Ctrl+T)".
        button->setToolTip(keys.isEmpty() ? tip : QStringLiteral("%1 (%2)").arg(tip, keys.front().toString(QKeySequence::NativeText)));
        // The button triggers the action, so both paths run the same newFileLess.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        layout->addWidget(button);
    }
    // The stretch factor 1 gives the grid all the height the buttons leave.
    layout->addWidget(m_library, 1);

    auto makeDock = [this](const char* name, const QString& title, const QString& tip, QWidget* content,
                           Qt::DockWidgetArea area) {
        auto* dock = new QDockWidget(title, this);
        dock->setObjectName(name);
        dock->setAccessibleName(title);
        dock->setToolTip(tip);
        dock->setWidget(content);
        addDockWidget(area, dock);
        return dock;
    };
    makeDock("libraryDock", tr("Library"), tr("The media of the project"), libraryPanel, Qt::LeftDockWidgetArea);
    makeDock("timelineDock", tr("Timeline"), tr("The clips in time"), m_timeline, Qt::BottomDockWidgetArea);

    m_properties = new QScrollArea;
    m_properties->setObjectName("propertiesPanel");
    m_properties->setAccessibleName(tr("Properties"));
    m_properties->setWidgetResizable(true);
    // Fills the dock with its "Nothing selected" placeholder before the dock is shown.
    showProperties(nullptr, 2);
    makeDock("propertiesDock", tr("Properties"), tr("The selected item's properties"), m_properties,
             Qt::RightDockWidgetArea);
    // These are starting sizes only. A saved layout applied later in restoreLayout overrides them.
    resizeDocks({findChild<QDockWidget*>("libraryDock"), findChild<QDockWidget*>("propertiesDock")}, {260, 280},
                Qt::Horizontal);
    resizeDocks({findChild<QDockWidget*>("timelineDock")}, {260}, Qt::Vertical);
}

QAction* MainWindow::addAction(QMenu* menu, const char* name, const QString& text, const QString& tip,
                               const QList<QKeySequence>& keys)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    action->setToolTip(tip);
    action->setStatusTip(tip);
    action->setShortcuts(keys);
    // Each action is also added to the window itself, so its shortcut works without a visible menu
    // and showShortcuts finds it among actions().
    action->setShortcutContext(Qt::WindowShortcut);
    if (menu)
        menu->addAction(action);
    QMainWindow::addAction(action);
    return action;
}

void MainWindow::buildMenus()
{
    for (QMenu* menu : {buildFileMenu(), buildEditMenu(), buildPlaybackMenu(), buildHelpMenu()}) {
        // The accessible name is the title without its mnemonic marker: "&File" becomes "File".
        menu->setAccessibleName(menu->title().remove('&'));
        menu->setToolTipsVisible(true);
    }
}

QMenu* MainWindow::buildFileMenu()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName("menuFile");
    connect(addAction(file, "actionNew", tr("&New"), tr("Start a new project"), {QKeySequence::New}),
            &QAction::triggered, this, &MainWindow::newProject);
    connect(addAction(file, "actionOpen", tr("&Open…"), tr("Open a project"), {QKeySequence::Open}),
            &QAction::triggered, this, &MainWindow::openProjectDialog);
    QMenu* recent = file->addMenu(tr("Open &Recent"));
    recent->setObjectName("menuRecent");
    // The session fills and updates the recent-projects submenu.
    m_session->setRecentMenu(recent);
    file->addSeparator();
    connect(addAction(file, "actionSave", tr("&Save"), tr("Save the project"), {QKeySequence::Save}),
            &QAction::triggered, this, &MainWindow::save);
    connect(addAction(file, "actionSaveAs", tr("Save &As…"), tr("Save the project under a new name"),
                      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)}),
            &QAction::triggered, this, &MainWindow::saveAs);
    file->addSeparator();
    connect(addAction(file, "actionImport", tr("&Import Media…"), tr("Import media files into the library"),
                      {QKeySequence(Qt::CTRL | Qt::Key_I)}),
            &QAction::triggered, this, &MainWindow::importDialog);
    // Adds the file-less kinds' actions made in buildDocks.
    file->addActions(m_fileLessActions);
    connect(addAction(file, "actionExport", tr("&Export Video…"), tr("Export the composition as an MP4 video file"),
                      {QKeySequence(Qt::CTRL | Qt::Key_E)}),
            &QAction::triggered, this, &MainWindow::exportVideo);
    file->addSeparator();
    connect(addAction(file, "actionQuit", tr("&Quit"), tr("Quit ZRAVEdit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)}),
            &QAction::triggered, this, &QWidget::close);
    return file;
}

QMenu* MainWindow::buildEditMenu()
{
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName("menuEdit");
    QAction* undo = addAction(edit, "actionUndo", tr("&Undo"), tr("Undo the last change"), {QKeySequence::Undo});
    QAction* redo = addAction(edit, "actionRedo", tr("&Redo"), tr("Redo the change undone last"),
                              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    connect(undo, &QAction::triggered, this, &MainWindow::undo);
    connect(redo, &QAction::triggered, this, &MainWindow::redo);
    // Both start disabled and follow the stack's canUndo and canRedo signals.
    undo->setEnabled(false);
    redo->setEnabled(false);
    connect(m_undo->undoStack(), &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(m_undo->undoStack(), &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    edit->addSeparator();
    connect(addAction(edit, "actionDelete", tr("&Delete"), tr("Delete the selected items"),
                      {QKeySequence(Qt::Key_Delete)}),
            &QAction::triggered, this, &MainWindow::deleteSelection);
    connect(addAction(edit, "actionRippleDelete", tr("Ripple Delete"),
                      tr("Delete the selected clips and close the gaps on their lanes (Shift+Del)"),
                      {QKeySequence(Qt::SHIFT | Qt::Key_Delete)}),
            &QAction::triggered, this, &MainWindow::rippleDelete);
    connect(addAction(edit, "actionSelectAll", tr("Select &All"), tr("Select every item"),
                      {QKeySequence(Qt::CTRL | Qt::Key_A)}),
            &QAction::triggered, this, &MainWindow::selectAll);
    edit->addSeparator();
    connect(addAction(edit, "actionCut", tr("Cu&t"), tr("Move the selected clips to the clipboard"),
                      {QKeySequence(Qt::CTRL | Qt::Key_X)}),
            &QAction::triggered, this, &MainWindow::cutSelection);
    connect(addAction(edit, "actionCopy", tr("&Copy"), tr("Copy the selected clips to the clipboard"),
                      {QKeySequence(Qt::CTRL | Qt::Key_C)}),
            &QAction::triggered, this, &MainWindow::copySelection);
    connect(addAction(edit, "actionPaste", tr("&Paste"), tr("Paste the clipboard's clips at the playhead"),
                      {QKeySequence(Qt::CTRL | Qt::Key_V)}),
            &QAction::triggered, this, &MainWindow::paste);
    connect(addAction(edit, "actionDuplicate", tr("D&uplicate"), tr("Copy the selected clips to just after them"),
                      {QKeySequence(Qt::CTRL | Qt::Key_D)}),
            &QAction::triggered, this, &MainWindow::duplicate);
    edit->addSeparator();
    connect(addAction(edit, "actionSplit", tr("&Split at Playhead"),
                      tr("Cut the selected clips, or every clip, in two at the playhead (S)"), {QKeySequence(Qt::Key_S)}),
            &QAction::triggered, this, &MainWindow::split);
    connect(addAction(edit, "actionNudgeLeft", tr("Move One Frame Earlier"),
                      tr("Move the selected clips one frame earlier (Alt+Left)"), {QKeySequence(Qt::ALT | Qt::Key_Left)}),
            &QAction::triggered, this, [this] { nudge(-1); });
    connect(addAction(edit, "actionNudgeRight", tr("Move One Frame Later"),
                      tr("Move the selected clips one frame later (Alt+Right)"), {QKeySequence(Qt::ALT | Qt::Key_Right)}),
            &QAction::triggered, this, [this] { nudge(1); });
    edit->addSeparator();
    QAction* snap = addAction(edit, "actionSnap", tr("S&nap"),
                              tr("Snap dragged clips to the playhead, other clips and the start (N)"),
                              {QKeySequence(Qt::Key_N)});
    snap->setCheckable(true);
    // The check mark starts from the timeline's own snapping state.
    snap->setChecked(m_timeline->snapping());
    connect(snap, &QAction::toggled, m_timeline, &TimelineView::setSnapping);
    return edit;
}

QMenu* MainWindow::buildPlaybackMenu()
{
    QMenu* playback = menuBar()->addMenu(tr("&Playback"));
    playback->setObjectName("menuPlayback");
    m_playAction = addAction(playback, "actionPlay", tr("Play"), tr("Play or pause (Space)"),
                             {QKeySequence(Qt::Key_Space)});
    m_playAction->setCheckable(true);
    m_playAction->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(m_playAction, &QAction::triggered, this, [this] {
        m_playback->togglePlay();
        // A checkable action flips its mark on click. It is reset to what playback actually did.
        m_playAction->setChecked(m_playback->isPlaying());
    });
    QAction* stop = addAction(playback, "actionStop", tr("Stop"), tr("Stop and go back to the start"), {});
    stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    connect(stop, &QAction::triggered, m_playback, &devad::Playback::stop);
    playback->addSeparator();
    connect(addAction(playback, "actionStart", tr("Go to Start"), tr("Go to the start (Home)"),
                      {QKeySequence(Qt::Key_Home)}),
            &QAction::triggered, this, [this] { m_playback->seek(0); });
    connect(addAction(playback, "actionEnd", tr("Go to End"), tr("Go to the end (End)"), {QKeySequence(Qt::Key_End)}),
            &QAction::triggered, this, [this] {
                m_playback->pause();
                m_playback->seek(m_timeline->compositionEnd());
            });
    connect(addAction(playback, "actionPreviousFrame", tr("Previous Frame"), tr("One frame back (Left)"),
                      {QKeySequence(Qt::Key_Left)}),
            &QAction::triggered, this, [this] { m_playback->stepFrames(-1); });
    connect(addAction(playback, "actionNextFrame", tr("Next Frame"), tr("One frame on (Right)"),
                      {QKeySequence(Qt::Key_Right)}),
            &QAction::triggered, this, [this] { m_playback->stepFrames(1); });
    playback->addSeparator();
    connect(addAction(playback, "actionBack", tr("Back One Second"), tr("One second back (J)"), {QKeySequence(Qt::Key_J)}),
            &QAction::triggered, this, [this] { m_playback->seek(m_playback->position() - 100); });
    connect(addAction(playback, "actionPause", tr("Pause"), tr("Pause (K)"), {QKeySequence(Qt::Key_K)}),
            &QAction::triggered, m_playback, &devad::Playback::pause);
    connect(addAction(playback, "actionForward", tr("Play Forward"), tr("Play (L)"), {QKeySequence(Qt::Key_L)}),
            &QAction::triggered, m_playback, &devad::Playback::play);
    playback->addSeparator();
    QAction* rec = addAction(playback, "actionRecord", tr("Record"),
                             tr("Record from the microphone at the playhead (R)"), {QKeySequence(Qt::Key_R)});
    rec->setIcon(QIcon::fromTheme("media-record", style()->standardIcon(QStyle::SP_DialogNoButton)));
    // Disabled when the microphone plug-in is unavailable. record checks again in case it is
    // triggered another way.
    rec->setEnabled(m_plugins.available(share::NT_MICROPHONE));
    connect(rec, &QAction::triggered, this, &MainWindow::record);
    playback->addSeparator();
    addMarkerActions(playback);
    return playback;
}

void MainWindow::addMarkerActions(QMenu* menu)
{
    connect(addAction(menu, "actionAddMarker", tr("Add Marker"), tr("Add a marker at the playhead (M)"),
                      {QKeySequence(Qt::Key_M)}),
            &QAction::triggered, this, [this] { m_timeline->addMarker(m_playback->position()); });
    auto goToMarker = [this](bool next) {
        const project::TimelineState& state = m_timeline->timelineState();
        const int at = m_playback->position();
        const int target = next ? state.nextMarker(at) : state.previousMarker(at);
        // A negative result means there is no marker in that direction, and the playhead stays
        // where it is.
        if (target >= 0)
            m_playback->seek(target);
    };
    connect(addAction(menu, "actionPreviousMarker", tr("Previous Marker"), tr("Go to the previous marker (Shift+M)"),
                      {QKeySequence(Qt::SHIFT | Qt::Key_M)}),
            &QAction::triggered, this, [goToMarker] { goToMarker(false); });
    connect(addAction(menu, "actionNextMarker", tr("Next Marker"), tr("Go to the next marker (Ctrl+M)"),
                      {QKeySequence(Qt::CTRL | Qt::Key_M)}),
            &QAction::triggered, this, [goToMarker] { goToMarker(true); });
    connect(addAction(menu, "actionZoomToFit", tr("Zoom to Fit"), tr("Fit the whole composition into the timeline (Ctrl+0)"),
                      {QKeySequence(Qt::CTRL | Qt::Key_0)}),
            &QAction::triggered, m_timeline, &TimelineView::zoomToFit);
}

void MainWindow::applyLanes()
{
    // Locks are applied first, then the document's lane state is applied to both views.
    m_timeline->applyLocks();
    m_document->timeline.applyTo(m_canvas, m_timeline);
}

QMenu* MainWindow::buildHelpMenu()
{
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName("menuHelp");
    connect(addAction(help, "actionShortcuts", tr("&Keyboard Shortcuts"), tr("List the keyboard shortcuts"), {}),
            &QAction::triggered, this, &MainWindow::showShortcuts);
    connect(addAction(help, "actionAbout", tr("&About"), tr("About ZRAVEdit"), {}), &QAction::triggered, this,
            &MainWindow::showAbout);
    return help;
}

void MainWindow::buildTransport()
{
    QToolBar* bar = addToolBar(tr("Transport"));
    bar->setObjectName("transportBar");
    bar->setAccessibleName(tr("Transport"));
    bar->setToolTip(tr("Play, stop, record and the playhead's time"));
    // Actions are looked up by the object names buildMenus gave them. A name not found is skipped.
    for (const char* name : {"actionPlay", "actionStop", "actionRecord"})
        if (QAction* action = findChild<QAction*>(name)) {
            bar->addAction(action);
            if (QWidget* button = bar->widgetForAction(action)) {
                // The tool buttons copy the action's text and tooltip for screen readers.
                button->setAccessibleName(action->text());
                button->setToolTip(action->toolTip());
            }
        }
    bar->addSeparator();
    m_timeLabel = new QLabel;
    m_timeLabel->setObjectName("timeLabel");
    // Its text is its accessible name, read out as it changes.
    m_timeLabel->setAccessibleDescription(tr("Playhead time and composition length"));
    m_timeLabel->setToolTip(tr("Playhead time / composition length (hours:minutes:seconds:frames)"));
    m_timeLabel->setFont(QFont("monospace"));
    m_timeLabel->setMargin(6);
    bar->addWidget(m_timeLabel);
    bar->addWidget(new LevelMeterWidget(m_playback->meter()));
}

void MainWindow::setPrompter(Prompter* prompter)
{
    // The session gets the same prompter, so its dialogs and the window's go through one place.
    m_prompter = prompter ? prompter : m_defaultPrompter.get();
    m_session->setPrompter(m_prompter);
}

void MainWindow::setAutosaveInterval(int ms)
{
    m_session->setAutosaveInterval(ms);
}

bool MainWindow::exportVideo()
{
    // Pausing and syncing first make the canvas items match their bars before rendering.
    m_playback->pause();
    m_buddies->syncAllTiming();
    const QFileInfo project(m_document->path());
    // An unsaved project suggests <home>/<projectName>.mp4. A saved one suggests a file beside it
    // with the same base name: /work/film.ext gives /work/film.mp4.
    const QString suggestion = m_document->path().isEmpty()
                                   ? QDir::home().filePath(m_session->projectName() + ".mp4")
                                   : project.absoluteDir().filePath(project.completeBaseName() + ".mp4");
    const devad::RenderResult result = laneboard::exportVideo(this, *m_prompter, m_canvas, m_document->canvas,
                                                         m_timeline->compositionEnd(), suggestion);
    // The canvas shows the playhead's frame again.
    m_playback->showFrame();
    // Only a success is reported, with the frame count pluralised through %n.
    if (result.ok)
        statusBar()->showMessage(tr("Exported %n frame(s) in %1 s", nullptr, int(result.frames))
                                     .arg(result.seconds, 0, 'f', 1),
                                 10000);
    return result.ok;
}

void MainWindow::inform(const QString& title, const QString& text)
{
    m_prompter->inform(this, title, text);
}

bool MainWindow::isModified() const
{
    return m_session->isModified();
}

QStringList MainWindow::recentFiles() const
{
    return m_session->recentFiles();
}

void MainWindow::updateTitle()
{
    // Qt replaces [*] with the modified marker when setWindowModified is true.
    setWindowTitle(tr("%1[*] — ZRAVEdit").arg(m_session->projectName()));
    setWindowModified(isModified());
}

void MainWindow::updateTime()
{
    const double fps = m_document->canvas.fps;
    // Shows the playhead and the composition's end, both formatted with the canvas fps.
    m_timeLabel->setText(QStringLiteral("%1 / %2")
                             .arg(TimelineView::timeCode(m_playback->position(), fps),
                                  TimelineView::timeCode(m_timeline->compositionEnd(), fps)));
}

void MainWindow::documentChanged()
{
    // Undo may have moved bars: their canvas halves follow, and a paused canvas shows the change.
    m_buddies->syncAllTiming();
    m_timeline->updateExtent();
    // Undo can add or remove library tiles, so the grid is laid out again.
    m_library->relayout();
    applyLanes();
    m_playback->showChange();
    m_buddies->showSelectionOnCanvas();
    updateTime();
    updateTitle();
}

void MainWindow::showProperties(zra::ObjectItem* item, int mode)
{
    QWidget* panel = nullptr;
    // Mode 2, or no item, means the placeholder. Otherwise the item's own panel is used, or its
    // buddy's panel when the item has none.
    if (item && mode != 2) {
        panel = item->menuForEdit();
        auto* zr = dynamic_cast<zra::ZRObjectItem*>(item);
        if (!panel && zr && zr->buddy())
            panel = zr->buddy()->menuForEdit();
    }
    // The panel already shown is left in place rather than taken out and put back.
    if (panel == m_editPanel && panel)
        return;
    // The panels belong to their item classes: take ours back before the dock would delete it.
    if (QWidget* old = m_properties->takeWidget()) {
        // The previous panel belongs to an item class and is detached. Anything else is the
        // placeholder label, which is deleted.
        if (old == m_editPanel)
            old->setParent(nullptr);
        else
            old->deleteLater();
    }
    m_editPanel = panel;
    if (!panel) {
        auto* empty = new QLabel(tr("Nothing selected"));
        empty->setObjectName("propertiesEmpty");
        empty->setAlignment(Qt::AlignCenter);
        empty->setEnabled(false);
        m_properties->setWidget(empty);
        return;
    }
    m_properties->setWidget(panel);
    // setParent(nullptr) hides a widget, so the reused panel is shown again.
    panel->show();
}

bool MainWindow::newProject()
{
    return m_session->newProject();
}

bool MainWindow::openProject(const QString& path)
{
    return m_session->openProject(path);
}

bool MainWindow::openProjectDialog()
{
    return m_session->openDialog();
}

bool MainWindow::save()
{
    return m_session->save();
}

bool MainWindow::saveAs()
{
    return m_session->saveAs();
}

void MainWindow::autosaveNow()
{
    m_session->autosaveNow();
}

void MainWindow::offerStartupRecovery()
{
    m_session->offerStartupRecovery();
}

void MainWindow::showNewDocument()
{
    // After a new or loaded project, the view settings follow the document. Playback then returns
    // to the start with nothing selected.
    const project::CanvasSettings& settings = m_document->canvas;
    m_canvas->setCanvasSize(QSize(settings.width, settings.height));
    m_timeline->setFps(settings.fps);
    m_playback->setFps(settings.fps);
    m_timeline->settleLoadedBars();
    m_buddies->relinkAll();
    m_timeline->replaceTimelineState(m_document->timeline);
    m_timeline->updateExtent();
    m_library->relayout();
    m_playback->pause();
    m_playback->seek(0);
    // The panel on show may belong to an item of the old document, so the dock is cleared.
    showProperties(nullptr, 2);
}

int MainWindow::importFiles(const QStringList& paths)
{
    QStringList refused;
    QStringList damaged;
    int made = 0;
    // A sequence that adds nothing is dropped: the steps the user undid can still be redone.
    m_undo->beginMergeSequence(QStringLiteral("Import"));
    for (const QString& given : paths) {
        // Paths are normalised like tileOf's. A file already in the library is skipped silently,
        // including a second copy in the same list, because the first one has just been added.
        const QString path = QFileInfo(given).absoluteFilePath();
        if (m_library->tileOf(path))
            continue;
        const MediaFacts facts = inspectMedia(path);
        if (facts.type < 0) {
            // inspectMedia's own reason is used when it gives one. Otherwise a general one is
            // used.
            const QString why = facts.refusal.isEmpty() ? tr("not a movie, picture or sound file this editor reads") : facts.refusal;
            refused.append(tr("%1: %2").arg(QDir::toNativeSeparators(path), why));
            continue;
        }
        if (!m_plugins.available(facts.type)) {
            refused.append(tr("%1: the plug-in for this kind of media is not available").arg(QDir::toNativeSeparators(path)));
            continue;
        }
        auto* obj = new zra::DObject;
        obj->type = facts.type;
        obj->url = path;
        obj->name = QFileInfo(path).fileName();
        // Each tile is added inside the merge sequence, so the whole import is undone in one step.
        if (m_library->addItem(obj)) {
            ++made;
            if (facts.damaged)
                damaged.append(obj->name);
        } else {
            zra::DObject::destroy(obj);
            refused.append(tr("%1: the plug-in for this kind of media made no tile").arg(QDir::toNativeSeparators(path)));
        }
    }
    m_undo->endMergeSequence(made > 0);
    m_library->relayout();
    // Told once, where playback tells what it cannot show: what can be read plays as usual.
    if (!damaged.isEmpty())
        statusBar()->showMessage(tr("Import: part of %1 cannot be read; the file may be damaged.")
                                     .arg(damaged.join(QStringLiteral(", "))),
                                 10000);
    if (!refused.isEmpty())
        inform(tr("Import"), tr("These files were not imported:\n\n%1").arg(refused.join('\n')));
    // The count of tiles made. importDialog treats 0 as nothing imported.
    return made;
}

bool MainWindow::importDialog()
{
    // The dialog starts beside the saved project, or in the home folder when the project is
    // unsaved.
    const QString folder = m_document->path().isEmpty() ? QDir::homePath() : QFileInfo(m_document->path()).absolutePath();
    const QStringList paths = m_prompter->askImportPaths(this, folder);
    return !paths.isEmpty() && importFiles(paths) > 0;
}

bool MainWindow::newFileLess(int type)
{
    return m_library->addFileLess(type) != nullptr;
}

void MainWindow::undo()
{
    // Pauses first, then undoes through the timeline. Its controller is the stack all three views
    // share.
    m_playback->pause();
    m_timeline->undo();
}

void MainWindow::redo()
{
    m_playback->pause();
    m_timeline->redo();
}

void MainWindow::deleteSelection()
{
    // Deleting is undoable, so it asks nothing.
    if (m_library->hasFocus()) {
        // With the library focused, only tiles are deleted. Otherwise the selected clips go
        // without closing gaps.
        m_library->deleteSelectedItems(false, QString());
        m_library->relayout();
        return;
    }
    m_edits->remove(false);
}

void MainWindow::rippleDelete()
{
    m_edits->remove(true);
}

void MainWindow::selectAll()
{
    if (m_library->hasFocus()) {
        m_library->selectAllObjects();
        return;
    }
    // The bars are gathered and selected through the linker rather than directly on the view.
    QList<zra::ZRObjectItem*> bars;
    for (QGraphicsItem* item : m_timeline->objectItems())
        if (auto* bar = dynamic_cast<zra::ZRObjectItem*>(item))
            bars.append(bar);
    m_buddies->select(bars);
}

void MainWindow::split()
{
    m_playback->pause();
    // Splits at the paused playhead's position.
    m_edits->split(m_playback->position());
}

void MainWindow::copySelection()
{
    project::ClipPayload payload;
    m_edits->copy(payload);
    // When nothing is selected, the clipboard is left untouched.
    if (payload.clips().empty())
        return;
    auto* data = new QMimeData;
    data->setData(QLatin1String(project::ClipPayload::kMimeType), payload.write());
    QApplication::clipboard()->setMimeData(data);
}

void MainWindow::cutSelection()
{
    copySelection();
    m_edits->remove(false);
}

void MainWindow::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const QLatin1String type(project::ClipPayload::kMimeType);
    if (!data || !data->hasFormat(type))
        return;
    project::ClipPayload payload;
    QString error;
    // An unreadable clipboard payload is reported in the status bar, and nothing is pasted.
    if (!payload.read(data->data(type), error)) {
        statusBar()->showMessage(tr("Paste: %1").arg(error), 10000);
        return;
    }
    m_playback->pause();
    // Clips copied from another project bring their media into this one's library.
    QStringList missing;
    // Collects each media file that exists on disk, is not yet in the library and is not a
    // microphone clip, once only.
    for (const project::ClipPayload::Clip& clip : payload.clips())
        if (clip.bar->type != share::NT_MICROPHONE && QFileInfo(clip.bar->url).isFile() &&
            !m_library->tileOf(clip.bar->url) && !missing.contains(clip.bar->url))
            missing.append(clip.bar->url);
    // The import and the paste share one merge sequence, so one undo removes both.
    m_undo->beginMergeSequence(QStringLiteral("Paste"));
    if (!missing.isEmpty())
        importFiles(missing);
    const int pasted = m_edits->paste(payload, m_playback->position());
    m_undo->endMergeSequence(pasted > 0);
}

void MainWindow::duplicate()
{
    m_edits->duplicate();
}

void MainWindow::nudge(int frames)
{
    m_edits->moveByFrames(frames);
}

bool MainWindow::placeTile(zra::ZRObjectItem* tile)
{
    // The payload lives in the library only until its next payloadFor, so it is used right away.
    const share::DragData* payload = m_library->payloadFor(tile);
    if (!payload)
        return false;
    const auto pair = m_buddies->placePair(payload->type, payload->url, m_playback->position(), payload->duration, 0,
                                           payload->values);
    // Placement fails when the linker returns no second item. Otherwise that item is selected and
    // the frame redrawn.
    if (!pair.second)
        return false;
    m_buddies->select({pair.second});
    m_playback->showFrame();
    return true;
}

bool MainWindow::record()
{
    if (!m_plugins.available(share::NT_MICROPHONE)) {
        inform(tr("Record"), tr("Recording is not available: the microphone plug-in could not be loaded."));
        return false;
    }
    m_playback->pause();
    // A recording grows for as long as it plays: its lane must be free from the playhead on.
    const auto pair = m_buddies->placePair(share::NT_MICROPHONE, QString(), m_playback->position(), 1,
                                           std::numeric_limits<int>::max());
    // The recording needs both items of the pair. If either is missing, the user is told and
    // nothing plays.
    if (!pair.first || !pair.second) {
        inform(tr("Record"), tr("The recording could not be placed on the timeline."));
        return false;
    }
    // The recording runs until the user pauses, whatever the composition's length.
    m_playback->playUntilPaused();
    return true;
}

void MainWindow::restoreLayout()
{
    // The layout is stored as Base64 text. An empty value leaves the sizes set in buildDocks.
    const QByteArray geometry = QByteArray::fromBase64(configText("editor.windowGeometry").toLatin1());
    const QByteArray state = QByteArray::fromBase64(configText("editor.windowState").toLatin1());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    if (!state.isEmpty())
        restoreState(state);
}

void MainWindow::storeLayout()
{
    // The inverse of restoreLayout, and called only when a close goes ahead.
    storeConfigText("editor.windowGeometry", QString::fromLatin1(saveGeometry().toBase64()));
    storeConfigText("editor.windowState", QString::fromLatin1(saveState().toBase64()));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_playback->pause();
    // If the user cancels the save question, the close is refused and the window stays open.
    if (!m_session->maybeSave()) {
        event->ignore();
        return;
    }
    storeLayout();
    m_session->close();
    event->accept();
}

void MainWindow::showShortcuts()
{
    QString rows;
    // Lists every window action with at least one shortcut, ampersands removed and text escaped
    // for HTML.
    for (QAction* action : actions()) {
        if (action->shortcuts().isEmpty())
            continue;
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts())
            keys.append(key.toString(QKeySequence::NativeText));
        rows += QStringLiteral("<tr><td style=\"padding-right: 16px\">%1</td><td><b>%2</b></td></tr>")
                    .arg(action->text().remove('&').toHtmlEscaped(), keys.join(", ").toHtmlEscaped());
    }
    QMessageBox box(QMessageBox::NoIcon, tr("Keyboard Shortcuts"), QStringLiteral("<table>%1</table>").arg(rows),
                    QMessageBox::Close, this);
    box.setAccessibleName(tr("Keyboard Shortcuts"));
    box.exec();
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, tr("About ZRAVEdit"),
                       tr("<b>ZRAVEdit</b><p>A video-composition editor: movies, pictures, sound and recordings "
                          "on a canvas and a timeline.</p>"));
}

} // namespace laneboard
