// Stands in for the desktop application as the brelko: URL handler. Its command line is
//   url_recorder.exe <record file> "%1"
// and it appends, in UTF-8, one line per argument after the record file, then a line "--", so
// a test sees how many arguments the shell's substitution made and what each one is.
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return 2;
  FILE* record = ::_wfopen(arguments[1], L"ab");
  if (record == nullptr) return 3;
  for (int i = 2; i < count; ++i) std::fprintf(record, "%s\n", utf8(arguments[i]).c_str());
  std::fputs("--\n", record);
  std::fclose(record);
  ::LocalFree(arguments);
  return 0;
}
