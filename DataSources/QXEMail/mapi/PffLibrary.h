// The personal-folder file library (libpff), loaded the first time a store
// is opened rather than when the program starts: most runs of the programs
// that link the mail layer (a search, an index run without mail) never read
// a personal-folder file, and mapping the library with its own dependencies
// at every start costs more than many of those runs take.
#pragma once

#include <libpff.h>

#include <string>

namespace mapi::pff {

// The library's functions that the provider calls, each as X(name) for
// libpff_name: one list for the table below and for the loader.
#define FW_PFF_FUNCTIONS(X) \
  X(attachment_data_read_buffer) \
  X(attachment_data_seek_offset) \
  X(attachment_get_data_size) \
  X(attachment_get_item) \
  X(attachment_get_type) \
  X(error_free) \
  X(error_sprint) \
  X(file_close) \
  X(file_free) \
  X(file_get_item_by_identifier) \
  X(file_get_message_store) \
  X(file_get_root_folder) \
  X(file_initialize) \
  X(file_open) \
  X(file_set_ascii_codepage) \
  X(file_signal_abort) \
  X(folder_get_number_of_sub_folders) \
  X(folder_get_number_of_sub_messages) \
  X(folder_get_sub_folder) \
  X(folder_get_sub_message) \
  X(item_free) \
  X(item_get_identifier) \
  X(item_get_record_set_by_index) \
  X(item_get_type) \
  X(message_get_attachment) \
  X(message_get_html_body) \
  X(message_get_html_body_size) \
  X(message_get_number_of_attachments) \
  X(message_get_plain_text_body) \
  X(message_get_plain_text_body_size) \
  X(record_entry_free) \
  X(record_entry_get_data) \
  X(record_entry_get_data_as_filetime) \
  X(record_entry_get_data_as_utf8_string) \
  X(record_entry_get_data_as_utf8_string_size) \
  X(record_entry_get_data_size) \
  X(record_entry_get_value_type) \
  X(record_set_free) \
  X(record_set_get_entry_by_type)

struct Functions {
#define FW_PFF_FIELD(name) decltype(&::libpff_##name) name = nullptr;
  FW_PFF_FUNCTIONS(FW_PFF_FIELD)
#undef FW_PFF_FIELD
};

// The file name the library is loaded by (its soname).
inline constexpr const char* kLibraryName = "libpff.so.1";

// Loads the library once per process and answers its functions; null when
// it cannot be loaded or lacks one of them, with *error (when given) saying
// so in words: every later call answers the same.
const Functions* Load(std::string* error = nullptr);

// The functions, once Load has answered them (a provider object exists only
// after its file was opened through them).
const Functions& Fn();

}  // namespace mapi::pff
