// TQXDocFrame: one search result in the browser's result list: a header with
// the result's number, the document's icon and its title; an information
// grid whose rows the record's display schema chooses (Docschema.h), with
// found marks and a relevance gauge; and a text area with an excerpt around
// the query's hits, the hits in the "SelText" font. The user steps from hit
// group to hit group (Up, Down) and switches to a preview of the whole text.
//
// The document commands (open, go to folder, save, delete, copy; the menus
// pmFile, pmEdit and pmFolder, the title and the grid's mouse rules) are in
// Doccmds.cpp.
#pragma once

#include <QFrame>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/Docschema.h"
#include "core/Recs.h"
#include "search/Qxdatamodule.h"
#include "search/Qxholders.h"
#include "search/Qxresults.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTableWidget;
class QTextEdit;
class QToolButton;
class QXQueryProxy;
class QXSubjectArea;
class QXTextProcessor;

// The text a frame's text area shows for an engine text (Windows-1251): one
// character per byte, so a hit's byte offset is a cursor position. LF stays
// a line break, every other control character (CR too) becomes one blank.
QString DisplayText(const std::string& cp1251);

class TQXDocFrame : public QFrame {
  Q_OBJECT

 public:
  enum Mode { kPreview = 0, kList = 1 };
  // Grid columns.
  static constexpr int kLabelColumn = 0;
  static constexpr int kMarkColumn = 1;
  static constexpr int kValueColumn = 2;
  // Item data of a grid cell of column 1: true when the query matched in the
  // row's field.
  static constexpr int kFoundRole = Qt::UserRole + 1;

  // parent: the browser's result box.
  explicit TQXDocFrame(QWidget* parent = nullptr);
  ~TQXDocFrame() override;

  // Takes the fonts of the browser's font items, list mode and the option
  // TextStrings (lines of text; 4 without the facade); answers the height.
  int Arrange(int top);
  // Shows one result as ReadResult reads it (search/Qxresults.h): the grid,
  // the icon, the title and the first excerpt. A result that was not read
  // leaves the frame empty (Loaded 0). proxy may be null (no hits, no found
  // marks); it must outlive the frame's hit search.
  void ShowResult(const std::string& zone, QXResultView view, QXQueryProxy* proxy);
  // Reads result id of zone (ReadResult) and shows it.
  void LoadDocument(const std::string& zone, uint32_t id, QXQueryProxy* proxy, uint32_t relevance);

  // List mode <-> preview of the whole text. Refused while BrowserBusy.
  void PreviewClick();
  // The hit group (list mode) or the hit (preview) before / after the one
  // shown; refused while BrowserBusy. Down finds the next groups only when
  // it passes the last one found.
  void UpClick();
  void DownClick();
  void UpdateNavButtons();
  // The excerpt around hit group `block` with its hits marked.
  void ShowExcerpt(int block);

  // Called on a click on the header, the margins, the tool bar or the grid
  // (the browser gives its result box the focus).
  std::function<void()> OnClick;

  // State as loaded.
  const QXResultView& View() const { return view_; }
  const std::string& Zone() const { return zone_; }
  uint32_t DocumentId() const { return id_; }
  int Loaded() const { return loaded_; }
  Mode CurrentMode() const { return mode_; }
  int CurrentBlock() const { return block_; }
  int CurrentHit() const { return hit_; }
  int RelevancePercentShown() const { return relevance_percent_; }
  uint32_t Relevance() const { return relevance_; }
  const std::vector<QXSchemaItem>& SchemaItems() const { return schema_; }
  const std::string& HitFields() const { return hit_fields_; }
  const std::string& SourceName() const { return source_; }
  int SourceKind() const { return source_kind_; }
  // DD without its last "|", TXT (for an external zone without its title
  // line), and the stored record's fields.
  const std::string& Chain() const { return dd_; }
  const std::string& Text() const { return txt_; }
  std::string Field(const std::string& name) const;
  const std::string& ViewFolder() const { return view_folder_; }
  const std::string& ViewFile() const { return view_file_; }
  const std::string& ExploreFolder() const { return explore_folder_; }
  const std::string& ExploreApplication() const { return explore_application_; }
  // FOLDER joined with NAME.
  const std::string& FilePath() const { return file_path_; }
  // The finders of list mode (the whole text) and of the text shown.
  QXTextProcessor* ExcerptFinder() const { return excerpt_.get(); }
  QXTextProcessor* TextFinder() const { return text_.get(); }
  // The kernel answers the document commands keep (released at the next load
  // and with the frame).
  QXDataSetList& ResultSets() { return sets_.list(); }
  // --- Document commands (Doccmds.cpp)
  // Asks the delivering source (not a plain converter) once for its open
  // command (kernel kind 41); true when the command is known. A source that
  // answers no command is asked again next time.
  bool FetchOpenCommand();
  const std::string& OpenCommand() const { return open_command_; }
  const std::string& TemporyFile() const { return tempory_file_; }
  // The file that holds the document: the source's temporary file (asked
  // for only here and when a file is opened: the source may write the
  // document out for it), else the file the data module resolves (its
  // answers kept in ResultSets()); empty when there is none.
  std::string GetDocumentPath();
  // how: 0 open, 1 in a new window, 2 open with (the chooser).
  enum { kOpen = 0, kOpenNewWindow = 1, kOpenWith = 2 };
  void OpenDocument(int how);
  // Our own chooser for a file: the applications of its type and "Other
  // program...".
  void OpenWith(const std::string& path);
  // The document's place in the file manager.
  void GoToDocument();
  void SaveAsClick();
  void DeleteClick();
  void CopyClick();
  void SelectAllClick();
  // The menus' states before they open.
  void pmFilePopup();
  void pmEditPopup();
  // The grid's mouse rules for a cell (row, column) under the pointer.
  void sgMouseDown(int row, int column, Qt::MouseButton button, QPoint global);
  // After Delete: the entry stays on the page, marked.
  bool Deleted() const { return deleted_; }

  // What a drag of the frame carries: "<zone>\n<id>" as the type
  // kDragMimeType.
  static constexpr const char* kDragMimeType = "application/x-fernwhistle-result";
  QByteArray DragData() const;

  // The parts the browser, the selected-documents panel and the tests use
  // (the kind of a result is its icon's tool tip).
  QProgressBar* RelevanceGauge() const { return CGauge1; }
  QToolButton* DownButton() const { return Down; }
  QLabel* IconLabel() const { return FileIcon; }
  QLabel* NumberLabel() const { return Num; }
  QToolButton* PreviewButton() const { return Preview; }
  QWidget* RelevanceBar() const { return RelevancyProgressBar; }
  QToolButton* UpButton() const { return Up; }
  QLabel* RelevanceLabel() const { return lbGauge; }
  QLabel* Title() const { return lbHead; }
  QLabel* SelTextHelper() const { return lbSelTextHelper; }
  QLabel* SizeHelper() const { return lbSizeHelper; }
  QWidget* InfoPanel() const { return pInfo; }
  QTextEdit* TextBox() const { return reText; }
  QTableWidget* FieldGrid() const { return sg; }
  QMenu* FileMenu() const { return pmFile; }
  QMenu* FolderMenu() const { return pmFolder; }
  QAction* CopyAction() const { return Copytoclipboard1; }
  QAction* DeleteAction() const { return Delete1; }
  QAction* GoToDocumentAction() const { return Gotodocument1; }
  QAction* OpenAction() const { return Open1; }
  QAction* OpenNewWindowAction() const { return Open2; }
  QAction* OpenWithAction() const { return Open3; }
  QAction* SaveAsAction() const { return SaveAs1; }

 signals:
  // The title was clicked.
  void TitleClicked(TQXDocFrame* frame);
  // A mouse button went down on a grid cell (row, column; global position).
  void GridMouseDown(TQXDocFrame* frame, int row, int column, Qt::MouseButton button, QPoint global);
  // A text for the window's status bar (a document whose file is gone).
  void StatusText(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // The builders, in the order the constructor calls them: the header, the
  // document with its field grid and text, the tool bar, the menus.
  QWidget* BuildHeader();
  QWidget* BuildDocument();
  QWidget* BuildInfoGrid();
  QTextEdit* BuildText();
  QWidget* BuildToolBar();
  void BuildMenus();
  // Doccmds.cpp: binds the menus, the title and the grid to the commands.
  void ConnectCommands();
  // The file of a plain document: a one-hop chain whose path is a regular
  // file; empty for a part inside a container.
  std::string PlainDocumentFile() const;
  // One field of the delivering source's tbDDExtraInfo for chain; empty for
  // a plain converter's document or when the source gives none.
  std::string AskSource(const char* field, const std::string& chain);
  std::string FetchTemporyFile();
  // The file a program is given to open the document: a kept copy of the
  // source's temporary file or of an extracted part, or the plain file;
  // empty when the document has no file.
  std::string FileForOpening();
  void MarkDeleted();
  void LayoutInfo();
  void FillGrid();
  void ShrinkNumber();
  void DrawIcon();
  void MarkHits(int first);
  void ResetTextFormat();
  void PlaceTitle();
  void StartDrag();
  int LineHeight() const;
  int FrameHeight() const;
  bool WheelOnText(int delta);
  // Cursor over the value cell of a link row while over its text.
  void GridMouseMove(QPoint pos);

  std::string zone_;
  uint32_t id_ = 0;
  uint32_t relevance_ = 0;
  int relevance_percent_ = 1;
  QXQueryProxy* proxy_ = nullptr;
  QXSubjectArea* area_ = nullptr;
  QXResultView view_;
  std::shared_ptr<QXRecBlock> record_;
  std::unique_ptr<QXTextProcessor> excerpt_;
  std::unique_ptr<QXTextProcessor> text_;
  std::string dd_, txt_, schema_text_;
  std::vector<int> txt_starts_;  // where txt_'s second and later texts begin
  std::vector<QXSchemaItem> schema_;
  std::string hit_fields_;
  std::string source_;
  int source_kind_ = 0;
  std::string view_folder_, view_file_, explore_folder_, explore_application_;
  std::string file_path_;
  Mode mode_ = kList;
  int block_ = 0;
  int hit_ = 0;
  int loaded_ = 0;
  int text_lines_ = 4;
  int saved_height_ = 0;
  int zone_flags_ = 0;
  bool have_relevance_row_ = true;
  QXSetListHolder sets_;
  std::string open_command_, tempory_file_;
  bool tempory_asked_ = false;
  bool deleted_ = false;
  QPixmap found_mark_;
  QPoint press_pos_;

  // Components.
  QWidget* pHeader;
  QLabel* Num;
  QLabel* FileIcon;
  QLabel* imFounded;
  QLabel* lbHead;
  QWidget* pLeft;
  QWidget* ToolBar;
  QToolButton* Preview;
  QToolButton* Up;
  QToolButton* Down;
  QWidget* pDoc;
  QWidget* pInfo;
  QTableWidget* sg;
  QWidget* RelevancyProgressBar;
  QProgressBar* CGauge1;
  QLabel* lbGauge;
  QTextEdit* reText;
  QWidget* pFuther;
  QLabel* lbSizeHelper;
  QLabel* lbSelTextHelper;
  QMenu* pmFile;
  QMenu* pmEdit;
  QMenu* pmFolder;
  QAction *Open1, *Open2, *Open3, *Gotodocument1, *SaveAs1, *Delete1;
  QAction *Copytoclipboard1, *Selectall1, *Prev1, *Next1, *Preview1, *List1;
  QAction* Gotofolder1;
};
