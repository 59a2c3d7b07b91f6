// fwtool reg: read and write values of the registry stand-in.
#include <cstdio>

#include "core/Qxreg.h"
#include "tools/fwtool/fwtool.h"

namespace {

int RunReg(const FwArgs& a) {
  plat::reg::Root root;
  // ParseRoot is part of each form's condition, so an unknown ROOT name falls through to the usage
  // text.
  if (a.size() >= 4 && a[0] == "get" && plat::reg::ParseRoot(a[1], root)) {
    plat::reg::Value v;
    if (plat::reg::Query(root, a[2], a[3], v) != plat::reg::Result::Ok) {
      std::fprintf(stderr, "fwtool: no value '%s' under %s\\%s\n", a[3].c_str(), plat::reg::RootName(root), a[2].c_str());
      return 1;
    }
    // A DWORD prints as unsigned decimal and a string as its raw bytes. Any other type prints as
    // lowercase hex, two digits per byte, so bytes 0x0a 0xff print as "0aff".
    if (v.type == plat::reg::Type::Dword) {
      std::printf("%u\n", v.AsDword());
    } else if (v.type == plat::reg::Type::String) {
      std::fwrite(v.data.data(), 1, v.data.size(), stdout);
      std::fputc('\n', stdout);
    } else {
      for (unsigned char c : v.data) std::printf("%02x", c);
      std::fputc('\n', stdout);
    }
    return 0;
  }
  if (a.size() >= 6 && a[0] == "set" && plat::reg::ParseRoot(a[1], root)) {
    const std::string& type = a[4];
    int ok = 0;
    if (type == "dword") {
      int64_t n;
      // DWORD data must parse as an integer, or the usage text is shown; it is narrowed to int for
      // RegWriteInt.
      if (!TryParseInt(a[5], n)) return FwUsage("reg");
      ok = RegWriteInt(root, a[2], a[3], static_cast<int>(n));
    } else if (type == "sz" || type == "string") {
      ok = RegWriteString(root, a[2], a[3], a[5]);
    } else {
      return FwUsage("reg");
    }
    // A zero result from RegWriteInt or RegWriteString means the write failed.
    if (!ok) {
      std::fprintf(stderr, "fwtool: could not write %s\\%s\n", plat::reg::RootName(root), a[2].c_str());
      return 1;
    }
    return 0;
  }
  if (a.size() >= 3 && a[0] == "list" && plat::reg::ParseRoot(a[1], root)) {
    QXStrings items;
    const int count = RegReadList(root, a[2], items);
    // A negative count means the list could not be read: exit code 1 with no message. A key with
    // no items prints nothing and succeeds.
    if (count < 0) return 1;
    for (const auto& s : items) std::printf("%s\n", s.c_str());
    return 0;
  }
  return FwUsage("reg");
}

FWTOOL_COMMAND("reg",
               "reg get ROOT KEY VALUE | reg set ROOT KEY VALUE dword|sz DATA | reg list ROOT KEY\n"
               "        (ROOT: HKLM, HKCU or HKCR; an empty VALUE names the key's default value)",
               RunReg);

}  // namespace
