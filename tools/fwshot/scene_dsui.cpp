// Scenes of the data-source list, the plug-in properties dialog and the
// folder tree of zone places, over the installation's data-source settings
// (copied into fwshot's private settings) and a fixture documents folder.
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "core/Qxapp.h"
#include "core/Qxkernel.h"
#include "platform/cp1251.h"
#include "search/Qxdatamodule.h"
#include "dsui/DSProperties.h"
#include "dsui/Qxdirtreeview.h"
#include "dsui/Qxdslistview.h"
#include "dsui/Qxdsmanager.h"
#include "tools/fwshot/fwshot.h"
#include "winbase/Qttext.h"

namespace {

// Keeps an object alive as long as the scene's window.
template <typename T>
class Keep : public QObject {
 public:
  // Parented to owner, so Qt deletes this holder with the window, and the unique_ptr deletes the
  // object then.
  Keep(QObject* owner, std::unique_ptr<T> object) : QObject(owner), object_(std::move(object)) {}
  ~Keep() override {
    // Clears the global data module pointer before the module it points at is freed, so it never
    // dangles.
    if constexpr (std::is_same_v<T, QXDataModule>) {
      if (TheDataModule == object_.get()) TheDataModule = nullptr;
    }
  }
  T* get() const { return object_.get(); }

 private:
  std::unique_ptr<T> object_;
};

template <typename T>
T* KeepWith(QObject* owner, std::unique_ptr<T> object) {
  // The returned pointer is owned by owner's lifetime; callers must not delete it.
  return (new Keep<T>(owner, std::move(object)))->get();
}

// A window holding one list view of the given size.
QWidget* ListWindow(const char* title, QTreeView** view) {
  auto* w = new QWidget();
  w->setObjectName("DSListWindow");
  w->setWindowTitle(title);
  w->resize(440, 300);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(8, 8, 8, 8);
  *view = new QTreeView(w);
  (*view)->setObjectName("DSListView");
  layout->addWidget(*view);
  return w;
}

QWidget* SourcesScene(FwShotEnv&) {
  QTreeView* view = nullptr;
  QWidget* w = ListWindow("QXDSListView 609", &view);
  // The manager is kept alive with the window, since the view goes on using it after the scene
  // returns.
  QXDSManager* m = KeepWith(w, std::make_unique<QXDSManager>(std::string(), view));
  m->SetViewMode(1);
  return w;
}

QWidget* TypesScene(FwShotEnv&) {
  QTreeView* view = nullptr;
  QWidget* w = ListWindow("QXDSListView 1329", &view);
  QXDataSources* config = KeepWith(w, std::make_unique<QXDataSources>(std::string()));
  QXDSListView* list = KeepWith(w, std::make_unique<QXDSListView>(view));
  list->Fill(std::string(), config, kDslvModeAllTypes);
  // A new zone over the file system: its default types checked.
  if (const QXObjects* defaults = config->GetDefaultTypes("QXFiles")) {
    QXObjects checked("Checked");
    for (const QXObject* d : *defaults)
      if (const QXObject* t = config->FindSourceForType(d->Title)) checked.AddCopy(*t);
    list->SetChecked(checked);
  }
  return w;
}

// Shared by the four properties scenes: page picks the tab, and info is true only for the
// Information one.
QWidget* PropertiesScene(int page, bool info) {
  auto* d = new TFDSProperties();
  QXDataSources* config = KeepWith(d, std::make_unique<QXDataSources>(std::string()));
  d->Prepare(config, "QXMime", info);
  d->Pages()->setCurrentIndex(page);
  return d;
}

QWidget* InformationScene(FwShotEnv&) { return PropertiesScene(kPageInformation, true); }
QWidget* AssociationsScene(FwShotEnv&) { return PropertiesScene(kPageAssociations, false); }
QWidget* InsideScene(FwShotEnv&) { return PropertiesScene(kPageInside, false); }
QWidget* MasksScene(FwShotEnv&) { return PropertiesScene(kPageMasks, false); }

QWidget* TreeScene(FwShotEnv& env) {
  // The documents folder with a few folders; one place of the zone is gone.
  env.WriteFile("home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
  const std::string projects = env.Sample("Projects", "Проекты"), old = env.Sample("Old", "Старое");
  for (const std::string& rel : {projects + "/Alpha", projects + "/Beta/" + old, projects + "/Gamma",
                                 env.Sample("Letters", "Письма") + "/2004", env.Sample("Photos", "Фото")})
    env.WriteFile("home/Documents/" + plat::Cp1251ToUtf8(rel) + "/.keep", "");
  auto* w = new QWidget();
  w->setObjectName("tvDirWindow");
  w->setWindowTitle("QXDirTreeView");
  w->resize(420, 380);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* view = new QTreeView(w);
  view->setObjectName("tvDir");
  layout->addWidget(view);

  QXDataModule* dm = KeepWith(w, std::make_unique<QXDataModule>(DefaultKernelConfig()));
  TheDataModule = dm;
  auto include = std::make_unique<QXRecBlock>("DescInclude");
  auto exclude = std::make_unique<QXRecBlock>("DescExclude");
  // Beta is excluded below the included Projects folder.
  const std::string p = "Documents/" + plat::Cp1251ToUtf8(projects);
  include->AddDefinition(0, 0, 0, "QXFiles", p);
  exclude->AddDefinition(0, 0, 0, "QXFiles", p + "/Beta");
  // No Archive 2019 folder is ever written, so this place is the one that is gone.
  include->AddDefinition(0, 0, 0, "QXFiles", "Documents/" + plat::Cp1251ToUtf8(env.Sample("Archive 2019", "Архив 2019")));
  // Handed to the window, so the blocks outlive this function for the tree that loads them.
  QXRecBlock* inc = KeepWith(w, std::move(include));
  QXRecBlock* exc = KeepWith(w, std::move(exclude));
  QXDirTreeView* tree = KeepWith(w, std::make_unique<QXDirTreeView>(view, dm));
  tree->Load(env.Sample("Documents", "Документы"), inc, false, 2, exc);
  return w;
}

}  // namespace

FWSHOT_SCENE("DSListView.Sources", "data-source list, sources page (mode 609) of the installation's sources",
             SourcesScene);
FWSHOT_SCENE("DSListView.Types", "data-source list, types page (mode 1329), the file system's default types checked",
             TypesScene);
FWSHOT_SCENE("FDSProperties.Information", "plug-in properties of QXMime opened for information", InformationScene);
FWSHOT_SCENE("FDSProperties.Associations", "plug-in properties of QXMime, Associations page", AssociationsScene);
FWSHOT_SCENE("FDSProperties.Inside", "plug-in properties of QXMime opened for editing: Types Inside", InsideScene);
FWSHOT_SCENE("FDSProperties.Masks", "plug-in properties of QXMime, Masks page (one mask per type)", MasksScene);
FWSHOT_SCENE("DirTreeView", "folder tree of a zone: an included folder, an excluded one below it, a place that is gone",
             TreeScene);
