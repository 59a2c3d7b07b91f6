// A data-source COM object: reference counting, IQXDataSource, and the
// framework object (QXDocDataSource or QXDescDataSource) the interface is
// forwarded to. A plug-in class derives from it, gives the constructor its
// DS_ flags and sets its worker as the select handler:
//
//   class QXHtmlImpl final : public QXComDataSource<QXDocDataSource> {
//    public:
//     QXHtmlImpl() : QXComDataSource(DS_PERSISTENT) {
//       Source.SetSelectHandler<QXHtmlImpl, &QXHtmlImpl::Convert>(this);
//     }
//     int32_t Convert(QXDataSet* set);
//   };
//
// A class that answers an operation itself, or does work before forwarding,
// overrides that operation.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "DataSources/framework/QXComServer.h"
#include "DataSources/framework/QXCustomDataSource.h"

template <class Inner>
class QXComDataSource : public QXComObjectRoot, public IQXDataSource {
 public:
  explicit QXComDataSource(int32_t flags) : Source(flags) {}

  plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override {
    if (!out) return plat::com::E_POINTER;
    if (iid == plat::com::IID_IUnknown || iid == IID_IQXDataSource) {
      *out = static_cast<IQXDataSource*>(this);
      AddRef();
      return plat::com::S_OK;
    }
    *out = nullptr;
    return plat::com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return AddRefRoot(); }
  uint32_t Release() override { return ReleaseRoot(); }

  // Nothing the library throws crosses the interface: a failure is a status.
  int32_t Disconnect() override { return Guard([&] { return Source.Disconnect(); }); }
  int32_t GetFlags() override { return Guard([&] { return Source.GetFlags(); }); }
  int32_t Execute(QXDataSet* set) override { return Guard([&] { return Source.Execute(set); }); }
  int32_t Fetch(QXDataSet* set, int32_t row) override { return Guard([&] { return Source.Fetch(set, row); }); }
  int32_t Connect(const char* params) override {
    return Guard([&] { return Source.Connect(params ? params : "", std::string()); });
  }
  int32_t ReleaseData(QXDataSet* set) override { return Guard([&] { return Source.ReleaseData(set); }); }

 protected:
  template <class F>
  static int32_t Guard(F&& call) {
    try {
      return call();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "data source call failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "data source call failed with an unknown exception\n");
    }
    return 0;
  }

  Inner Source;
};
