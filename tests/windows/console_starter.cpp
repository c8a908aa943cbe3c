// Starts a program from a console, as a user at a command prompt does, and presses Ctrl-C in
// that console once the program listens on a given port of 127.0.0.1 and a file it writes (its
// log) has gained a given text:
//   console_starter.exe <port> <file> <text> <program>
// Exits with the program's exit status, or 90 and up when it could not see one.
#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool listening(unsigned short port) {
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::closesocket(probe);
  return connected;
}

std::string file_text(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Whether the file holds `text` past its first `from` bytes (from its start if it shrank).
bool gained(const char* path, std::size_t from, const std::string& text) {
  const std::string now = file_text(path);
  return now.find(text, now.size() < from ? 0 : from) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 90;
  WSADATA sockets;
  if (::WSAStartup(MAKEWORD(2, 2), &sockets) != 0) return 91;
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const char* file = argv[2];
  const std::string text = argv[3];
  const std::size_t before = file_text(file).size();
  std::string command_line = std::string("\"") + argv[4] + "\"";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION program{};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &start, &program)) {
    return 92;
  }
  // Not before the program is ready: wine runs the thread that takes the key inside whatever the
  // program's first thread is doing, and inside the allocator's lock (making its window) that
  // thread deadlocks.
  for (int tries = 0; tries < 600 && !(listening(port) && gained(file, before, text)); ++tries) {
    if (::WaitForSingleObject(program.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  // The key reaches every process of the console, this one too, which lets it pass.
  ::SetConsoleCtrlHandler(nullptr, TRUE);
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return 93;
  if (::WaitForSingleObject(program.hProcess, 60'000) != WAIT_OBJECT_0) {
    ::TerminateProcess(program.hProcess, 1);
    return 94;
  }
  DWORD status = 95;
  ::GetExitCodeProcess(program.hProcess, &status);
  return static_cast<int>(status);
}
