#include "DataSources/QXEMail/mapi/PffLibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace mapi::pff {
namespace {

struct Loaded {
  Functions fn;
  bool ok = false;
  std::string error;
};

Loaded& TheLibrary() {
  static Loaded loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string prefix = std::string("the personal-folder file reader (") + kLibraryName + ") cannot be loaded: ";
    // Kept loaded to the end of the process: the provider's objects may
    // live until then.
    void* lib = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      loaded.error = prefix + (why ? why : "unknown reason");
      return;
    }
    std::string missing;
#define FW_PFF_FUNCTION(name)                                                                  \
  loaded.fn.name = reinterpret_cast<decltype(loaded.fn.name)>(dlsym(lib, "libpff_" #name)); \
  if (!loaded.fn.name) missing += (missing.empty() ? "" : ", ") + std::string("libpff_" #name);
    FW_PFF_FUNCTION(attachment_data_read_buffer)
    FW_PFF_FUNCTION(attachment_data_seek_offset)
    FW_PFF_FUNCTION(attachment_get_data_size)
    FW_PFF_FUNCTION(attachment_get_item)
    FW_PFF_FUNCTION(attachment_get_type)
    FW_PFF_FUNCTION(error_free)
    FW_PFF_FUNCTION(error_sprint)
    FW_PFF_FUNCTION(file_close)
    FW_PFF_FUNCTION(file_free)
    FW_PFF_FUNCTION(file_get_item_by_identifier)
    FW_PFF_FUNCTION(file_get_message_store)
    FW_PFF_FUNCTION(file_get_root_folder)
    FW_PFF_FUNCTION(file_initialize)
    FW_PFF_FUNCTION(file_open)
    FW_PFF_FUNCTION(file_set_ascii_codepage)
    FW_PFF_FUNCTION(file_signal_abort)
    FW_PFF_FUNCTION(folder_get_number_of_sub_folders)
    FW_PFF_FUNCTION(folder_get_number_of_sub_messages)
    FW_PFF_FUNCTION(folder_get_sub_folder)
    FW_PFF_FUNCTION(folder_get_sub_message)
    FW_PFF_FUNCTION(item_free)
    FW_PFF_FUNCTION(item_get_identifier)
    FW_PFF_FUNCTION(item_get_record_set_by_index)
    FW_PFF_FUNCTION(item_get_type)
    FW_PFF_FUNCTION(message_get_attachment)
    FW_PFF_FUNCTION(message_get_html_body)
    FW_PFF_FUNCTION(message_get_html_body_size)
    FW_PFF_FUNCTION(message_get_number_of_attachments)
    FW_PFF_FUNCTION(message_get_plain_text_body)
    FW_PFF_FUNCTION(message_get_plain_text_body_size)
    FW_PFF_FUNCTION(record_entry_free)
    FW_PFF_FUNCTION(record_entry_get_data)
    FW_PFF_FUNCTION(record_entry_get_data_as_filetime)
    FW_PFF_FUNCTION(record_entry_get_data_as_utf8_string)
    FW_PFF_FUNCTION(record_entry_get_data_as_utf8_string_size)
    FW_PFF_FUNCTION(record_entry_get_data_size)
    FW_PFF_FUNCTION(record_entry_get_value_type)
    FW_PFF_FUNCTION(record_set_free)
    FW_PFF_FUNCTION(record_set_get_entry_by_type)
#undef FW_PFF_FUNCTION
    if (!missing.empty()) {
      loaded.fn = Functions();
      loaded.error = prefix + "it lacks " + missing;
      return;
    }
    loaded.ok = true;
  });
  return loaded;
}

}  // namespace

const Functions* Load(std::string* error) {
  Loaded& l = TheLibrary();
  if (!l.ok && error) *error = l.error;
  return l.ok ? &l.fn : nullptr;
}

const Functions& Fn() {
  Loaded& l = TheLibrary();
  if (!l.ok) std::abort();  // no object of the library can exist
  return l.fn;
}

}  // namespace mapi::pff
