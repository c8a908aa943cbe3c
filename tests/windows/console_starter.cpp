// Starts a program from a console, as a user at a command prompt does, and presses Ctrl-C in
// that console once the program listens on a given port of 127.0.0.1:
//   console_starter.exe <port> <program>
// Exits with the program's exit status, or 90 and up when it could not see one.
#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 90;
  WSADATA sockets;
  if (::WSAStartup(MAKEWORD(2, 2), &sockets) != 0) return 91;
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  std::string command_line = std::string("\"") + argv[2] + "\"";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION program{};
  if (!::CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &start, &program)) {
    return 92;
  }
  for (int tries = 0; tries < 600 && !listening(port); ++tries) {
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
