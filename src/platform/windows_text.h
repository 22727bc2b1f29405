// Platform layer, Windows only: the program's narrow strings and the system's
// wide ones. File names and arguments are UTF-8 inside the program; the
// program's own texts are CP932.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zelka {

// Returns `text` in code page `code_page` as UTF-16; bytes that are not valid
// there become U+FFFD.
inline std::wstring widened(std::string_view text, UINT code_page = CP_UTF8) {
  std::wstring wide;
  if (text.empty()) return wide;
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return wide;
  wide.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return wide;
}

// Returns UTF-16 `text` as UTF-8.
inline std::string narrowed(std::wstring_view text) {
  std::string narrow;
  if (text.empty()) return narrow;
  int size = static_cast<int>(text.size());
  int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return narrow;
  narrow.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// Returns the system's message for error `code` (GetLastError()), in UTF-8.
inline std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view message(text != nullptr ? text : L"", length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L'.' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string result = message.empty() ? "error " + std::to_string(code) : narrowed(message);
  LocalFree(text);
  return result;
}

}  // namespace zelka
