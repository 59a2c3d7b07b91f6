// The object model of the engine: QXObject (id, name, title, flags, status)
// and the owning lists QXObjAdapter / QXClassAdapter<T> / QXObjects that
// every engine structure is built from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

class QXObject {
 public:
  QXObject() = default;
  explicit QXObject(const std::string& name) : Name(name) {}
  QXObject(int id, const std::string& name) : ID(id), Name(name) {}
  QXObject(const std::string& name, int flags) : Name(name), Flags(flags) {}
  // Copies Name, Title and Flags; ID 0 and Status 1.
  QXObject(const QXObject& other) : Name(other.Name), Title(other.Title), Flags(other.Flags) {}
  QXObject& operator=(const QXObject&) = delete;
  virtual ~QXObject() = default;

  // Sets Status; with a message, shows it in a box captioned "Error".
  void SetStatus(int status, const char* message = nullptr);
  void SetStatus(int status, const std::string& message) { SetStatus(status, message.c_str()); }
  // Copies Flags, Name and Title; ID and Status stay.
  void Assign(const QXObject& other) {
    Flags = other.Flags;
    Name = other.Name;
    Title = other.Title;
  }

  int32_t ID = 0;
  std::string Name;
  std::string Title;
  int32_t Flags = 0;
  int32_t Status = 1;
};

// An ordered list that owns its items; deleting an item destroys it through
// its own destructor.
class QXObjAdapter : public QXObject {
 public:
  QXObjAdapter() = default;
  explicit QXObjAdapter(const std::string& name) : QXObject(name) {}
  QXObjAdapter(const QXObjAdapter&) = delete;
  QXObjAdapter& operator=(const QXObjAdapter&) = delete;
  ~QXObjAdapter() override { Clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  QXObject* Items(int i) const { return i >= 0 && i < Count() ? items_[static_cast<size_t>(i)] : nullptr; }
  // Takes ownership; answers the new item's index.
  int Add(QXObject* item) {
    items_.push_back(item);
    return Count() - 1;
  }
  // Inserts at index i (clamped to the list), taking ownership.
  void Insert(int i, QXObject* item);
  QXObject* Find(const std::string& name) const;
  QXObject* FindByID(int id) const;
  int IndexOf(const QXObject* item) const;
  void Delete(int i);
  // Takes the item out without destroying it.
  void Remove(QXObject* item);
  void Clear();
  // Moves the item at index from to index to.
  void Move(int from, int to);

 protected:
  std::vector<QXObject*> items_;
};

template <class T>
class QXClassAdapter : public QXObjAdapter {
 public:
  QXClassAdapter() = default;
  explicit QXClassAdapter(const std::string& name) : QXObjAdapter(name) {}

  T* Items(int i) const { return static_cast<T*>(QXObjAdapter::Items(i)); }
  T* Find(const std::string& name) const { return static_cast<T*>(QXObjAdapter::Find(name)); }
  T* FindByID(int id) const { return static_cast<T*>(QXObjAdapter::FindByID(id)); }
  int Add(T* item) { return QXObjAdapter::Add(item); }

  // Range-for over the typed items.
  class iterator {
   public:
    explicit iterator(std::vector<QXObject*>::const_iterator it) : it_(it) {}
    T* operator*() const { return static_cast<T*>(*it_); }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator!=(const iterator& o) const { return it_ != o.it_; }

   private:
    std::vector<QXObject*>::const_iterator it_;
  };
  iterator begin() const { return iterator(items_.begin()); }
  iterator end() const { return iterator(items_.end()); }
};

// A named list of plain entries: Name (key), Flags (a small number) and
// Title (the value). The list's Name is its INI section or registry key.
class QXObjects : public QXClassAdapter<QXObject> {
 public:
  QXObjects() = default;
  explicit QXObjects(const std::string& name) : QXClassAdapter<QXObject>(name) {}

  using QXClassAdapter<QXObject>::Add;
  QXObject* Add(const std::string& name, const std::string& title);
  QXObject* AddCopy(const QXObject& entry);
  QXObject* FindByValue(const std::string& title) const;
  void AddMissing(const QXObjects& other);
  void Assign(const QXObjects& other);
  // Storage under the list's Name: an INI section, or the registry key
  // AppRegistryPath() + "\" + Name below root; a "Count" value and one
  // "Data<i>" value per entry, read as Name,Flags,Title (an absolute path is
  // read whole as the Name). Loading appends and answers Count afterwards;
  // saving answers the number of entries written (-1 when that failed).
  int LoadFromIni(const std::string& path);
  int SaveToIni(const std::string& path) const;
  int LoadFromRegistry(plat::reg::Root root);
  int SaveToRegistry(plat::reg::Root root) const;

 private:
  void AddEntries(const std::vector<std::string>& items);
};
