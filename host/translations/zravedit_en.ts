<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ItemCommonMenu</name>
    <message>
        <source>素材名称:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>文件路径:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>位置: x</source>
        <translation>Position: x</translation>
    </message>
    <message>
        <source>y</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>宽高: w</source>
        <translation>Size: w</translation>
    </message>
    <message>
        <source>h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>旋转:</source>
        <translation>Rotation:</translation>
    </message>
    <message>
        <source>透明:</source>
        <translation>Opacity:</translation>
    </message>
    <message>
        <source>音量:</source>
        <translation>Volume:</translation>
    </message>
    <message>
        <source>128</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>不播放此素材的声音</source>
        <translation>Silence this clip</translation>
    </message>
    <message>
        <source>调试信息</source>
        <translation>Debug information</translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>重新读取调试信息</source>
        <translation>Read the debug information again</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>版本不兼容 %1</source>
        <translation>Incompatible version %1</translation>
    </message>
    <message>
        <source>工程文件版本过高(%1), 请升级 ZR剪辑到最新版本</source>
        <translation>The project file is of a newer version (%1); please update ZRAVEdit to the latest version</translation>
    </message>
    <message>
        <source>最新版本请到官方网站下载</source>
        <translation>The latest version is available from the official website</translation>
    </message>
    <message>
        <source>Out of memory.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encoding failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This FFmpeg has no AAC encoder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open the AAC encoder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot convert the sound for the AAC encoder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sound track is not open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has no pictures.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot decode the sound of %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was not rendered with the same settings as %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has another frame rate than %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No parts to join.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot make an MP4 file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This FFmpeg has no H.264 encoder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open the H.264 encoder: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot convert the pictures for the encoder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The frame rate must be positive.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot make an MP4 file: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encoder is not open.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::CanvasView</name>
    <message>
        <source>Canvas</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Canvas: the composition at the playhead; drop clips here to place them</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::LibraryView</name>
    <message>
        <source>Media library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media library: drop files here to import them; drag a tile onto the canvas or the timeline</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::MainWindow</name>
    <message>
        <source>ZRAVEdit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playback: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import movies, pictures and sound files into the library (Ctrl+I)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The media of the project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The clips in time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The selected item&apos;s properties</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start a new project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open a project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save &amp;As…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the project under a new name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Import Media…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import media files into the library</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Export Video…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export the composition as an MP4 video file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit ZRAVEdit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo the last change</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Redo the change undone last</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete the selected items</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select every item</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Playback</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play or pause (Space)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop and go back to the start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to the start (Home)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to End</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Go to the end (End)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Previous Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One frame back (Left)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One frame on (Right)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back One Second</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One second back (J)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause (K)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play Forward</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play (L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record from the microphone at the playhead (R)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keyboard Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>List the keyboard shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About ZRAVEdit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transport</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play, stop, record and the playhead&apos;s time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playhead time and composition length</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playhead time / composition length (mm:ss.ff)</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Exported %n frame(s) in %1 s</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>%1[*] — ZRAVEdit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing selected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: not a movie, picture or sound file this editor reads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the plug-in for this kind of media is not available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: the plug-in for this kind of media made no tile</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import: part of %1 cannot be read; the file may be damaged.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These files were not imported:

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording is not available: the microphone plug-in could not be loaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording could not be placed on the timeline.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keyboard Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;ZRAVEdit&lt;/b&gt;&lt;p&gt;A video-composition editor: movies, pictures, sound and recordings on a canvas and a timeline.&lt;/p&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::ProjectSession</name>
    <message>
        <source>Untitled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot be opened.

%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Damaged project</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>The project %1 is damaged; %n item(s) could be recovered. Save it under a new name: the damaged file is kept as it is.

%2</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Missing media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These media files of the project are missing; their items are kept and show the error:

%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>recovered</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot save project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The project was not saved to %1.

%2

The file there is as it was, and your changes are still here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Autosave failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot recover</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>project::ProjectDocument</name>
    <message>
        <source>The file is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is not an XML document (%1, line %2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is not a ZRAVEdit project.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The project has no valid version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The project was made by a newer ZRAVEdit (format %1); this one reads format %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The project file is damaged at line %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The project could not be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write into %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot replace %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::Prompter</name>
    <message>
        <source>Unsaved changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save the changes to &quot;%1&quot; before closing it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover changes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; has changes that were saved automatically but never saved by you, for instance because the editor was ended. Recover them?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recover</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Discard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ZRAVEdit projects (*.zrproj);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Project As</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ZRAVEdit projects (*.zrproj)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Media</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Media (*.mp4 *.mov *.mkv *.webm *.avi *.ts *.mpg *.m4v *.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff *.wav *.mp3 *.flac *.ogg *.m4a *.aac *.opus);;All files (*)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::TimeRuler</name>
    <message>
        <source>Timeline ruler</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click or drag to move the playhead; double-click a marker to name it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Marker name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The marker&apos;s name: Enter keeps it, Escape drops it</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>laneboard::TimelineView</name>
    <message>
        <source>Timeline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Timeline: drag clips here from the library; Ctrl+wheel or +/- zooms</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>zr::ZR_ResMovieItem</name>
    <message>
        <source>视频时长&lt;0，文件不存在(或没有读写权限)，请查看文件:
%1</source>
        <translation>The movie has no length: the file does not exist (or cannot be read). Check the file:
%1</translation>
    </message>
    <message>
        <source>非标准视频: %1，视频时长为0，请先转码后重新添加到剪辑工程中</source>
        <translation>Non-standard movie: %1 has a length of 0. Convert it first, then add it to the project again</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>zr::ZR_TimeLineMovieItem</name>
    <message>
        <source>文件缺失</source>
        <translation>File missing</translation>
    </message>
</context>
<context>
    <name>zra::GraphicsBaseView</name>
    <message>
        <source>选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>是否删除当前被选中的 %1 个项?</source>
        <translation>Delete the %1 selected items?</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>请先选中要删除的项</source>
        <translation>Select the items to delete first.</translation>
    </message>
    <message>
        <source>是否清空工作轴上的所有素材?</source>
        <translation>Remove every clip from the timeline?</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>上一层</source>
        <translation>Bring Forward</translation>
    </message>
    <message>
        <source>下一层</source>
        <translation>Send Backward</translation>
    </message>
</context>
<context>
    <name>zra::PlayerItem2</name>
    <message>
        <source>打开文件失败(%1)</source>
        <translation>The file cannot be opened (%1)</translation>
    </message>
    <message>
        <source>内存申请失败(%1)</source>
        <translation>Out of memory (%1)</translation>
    </message>
    <message>
        <source>视频时长获取出错(%1)</source>
        <translation>The length of the movie cannot be read (%1)</translation>
    </message>
    <message>
        <source>未知错误(%1)</source>
        <translation>Unknown error (%1)</translation>
    </message>
</context>
<context>
    <name>ClippingForm</name>
    <message>
        <source>返回菜单</source>
        <translation>Back to the menu</translation>
    </message>
    <message>
        <source>等比</source>
        <translation>Keep ratio</translation>
    </message>
    <message>
        <source>填充</source>
        <translation>Fill</translation>
    </message>
</context>
<context>
    <name>ZRMovieMenu</name>
    <message>
        <source>画面滤镜:</source>
        <translation>Picture filter:</translation>
    </message>
    <message>
        <source>画面裁剪</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>选择画面显示的部分</source>
        <translation>Choose the part of the picture that is shown</translation>
    </message>
    <message>
        <source>画面填充：</source>
        <translation>Fit:</translation>
    </message>
    <message>
        <source>自适应</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>按比例把整个画面放进画布</source>
        <translation>Fit the whole picture into the canvas, keeping its proportions</translation>
    </message>
    <message>
        <source>拉伸</source>
        <translation>Stretch</translation>
    </message>
    <message>
        <source>把画面拉伸到整个画布</source>
        <translation>Stretch the picture over the whole canvas</translation>
    </message>
    <message>
        <source>原尺寸</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>以原尺寸在画布中央显示画面</source>
        <translation>Show the picture at its own size, centred on the canvas</translation>
    </message>
    <message>
        <source>同步微调:</source>
        <translation>Sync adjust:</translation>
    </message>
    <message>
        <source>音频轨道：</source>
        <translation>Sound track:</translation>
    </message>
    <message>
        <source>视频轨道：</source>
        <translation>Video track:</translation>
    </message>
</context>
<context>
    <name>zr::ZRMovieMenu</name>
    <message>
        <source>让音频比视频 快 %1 秒</source>
        <translation>Sound %1 s ahead of the picture</translation>
    </message>
    <message>
        <source>让音频比视频 慢 %1 秒</source>
        <translation>Sound %1 s behind the picture</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>黑白</source>
        <translation>Black and white</translation>
    </message>
    <message>
        <source>做旧</source>
        <translation>Sepia</translation>
    </message>
</context>
<context>
    <name>zr::ZR_MovieItem</name>
    <message>
        <source>文件打开失败，请确保视频文件有效
%1
</source>
        <translation>The file could not be opened. Make sure it is a valid movie:
%1
</translation>
    </message>
    <message>
        <source>内存申请失败(%1),请从ZR剪辑工程中移除几个视频后继续...</source>
        <translation>Out of memory (%1). Remove a few movies from the project, then go on...</translation>
    </message>
    <message>
        <source>视频时间长度异常(%1)
%2
请从工作轴上移除该视频文件</source>
        <translation>The movie has a wrong length (%1)
%2
Remove this movie from the timeline</translation>
    </message>
    <message>
        <source>未知错误(%1),请确保视频文件有效
%2
请从工作轴上移除该视频文件后重试</source>
        <translation>Unknown error (%1). Make sure the movie is valid
%2
Remove it from the timeline and try again</translation>
    </message>
</context>
<context>
    <name>zr::ZR_Soundbite</name>
    <message>
        <source>未检测到麦克风,请确保设备正常后重试...(%1)</source>
        <translation>No microphone found. Check the device and try again... (%1)</translation>
    </message>
    <message>
        <source>录音文件:%1</source>
        <translation>Recording: %1</translation>
    </message>
    <message>
        <source>内存申请失败(%1),请从ZR剪辑工程中移除几个视频后继续...</source>
        <translation>Out of memory (%1). Remove a few movies from the project, then go on...</translation>
    </message>
    <message>
        <source>未知错误(%1),请确保音频文件有效
%2
请从工作轴上移除该音频文件后重试</source>
        <translation>Unknown error (%1). Make sure the sound file is valid
%2
Remove it from the timeline and try again</translation>
    </message>
</context>
<context>
    <name>zr::ZRTitleMenu</name>
    <message>
        <source>字幕文字</source>
        <translation>Title text</translation>
    </message>
    <message>
        <source>文字</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source> 像素</source>
        <translation> px</translation>
    </message>
    <message>
        <source>字号</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>粗体</source>
        <translation>Bold</translation>
    </message>
    <message>
        <source>斜体</source>
        <translation>Italic</translation>
    </message>
    <message>
        <source>阴影</source>
        <translation>Shadow</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>描边</source>
        <translation>Outline</translation>
    </message>
    <message>
        <source>描边宽度</source>
        <translation>Outline width</translation>
    </message>
    <message>
        <source>底框</source>
        <translation>Box</translation>
    </message>
    <message>
        <source>左对齐</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>居中</source>
        <translation>Centre</translation>
    </message>
    <message>
        <source>右对齐</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>对齐</source>
        <translation>Alignment</translation>
    </message>
    <message>
        <source>字幕颜色</source>
        <translation>Title colour</translation>
    </message>
    <message>
        <source>粗体字</source>
        <translation>Bold letters</translation>
    </message>
    <message>
        <source>倾斜字</source>
        <translation>Slanted letters</translation>
    </message>
    <message>
        <source>文字右下方的柔和暗影</source>
        <translation>A soft dark shadow below and to the right of the text</translation>
    </message>
    <message>
        <source>选择颜色及其不透明度</source>
        <translation>Choose a colour and its opacity</translation>
    </message>
</context>
<context>
    <name>zr::ZR_TimeLineTitle</name>
    <message>
        <source>字幕</source>
        <translation>Title</translation>
    </message>
</context>
<context>
    <name>zr::Titler</name>
    <message>
        <source>字幕</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>新建字幕</source>
        <translation>New Title</translation>
    </message>
    <message>
        <source>新建字幕(&amp;T)</source>
        <translation>New &amp;Title</translation>
    </message>
    <message>
        <source>在素材库中新建字幕:把它拖到画布或时间轴上</source>
        <translation>Add a title to the library: drag it onto the canvas or the timeline</translation>
    </message>
</context>
</TS>
