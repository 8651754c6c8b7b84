// The plain walk and read the command-line search is measured against: walks a directory tree
// (subdirectories first, each directory's names in byte order, symbolic links not followed),
// reads every regular file whole and writes one line per file: its path and its size.
//
//   walk_read DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> buffer(1 << 17);

void Walk(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::pair<std::string, unsigned char>> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name, e->d_type);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& [name, type] : names)
    if (type == DT_DIR && name.front() != '.') Walk(dir + "/" + name);
  for (const auto& [name, type] : names) {
    if (type != DT_REG) continue;
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::size_t total = 0;
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    std::printf("%s\t%zu\n", path.c_str(), total);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: walk_read DIR\n");
    return 2;
  }
  Walk(argv[1]);
  return 0;
}
