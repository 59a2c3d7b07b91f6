// The personal-folder file library (libpff), loaded the first time a store
// is opened rather than when the program starts: most runs of the programs
// that link the mail layer (a search, an index run without mail) never read
// a personal-folder file, and mapping the library with its own dependencies
// at every start costs more than many of those runs take.
#pragma once

#include <libpff.h>

#include <string>

namespace mapi::pff {

// The library's functions that the provider calls.
struct Functions {
#define FW_PFF_FUNCTION(name) decltype(&::libpff_##name) name = nullptr;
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
