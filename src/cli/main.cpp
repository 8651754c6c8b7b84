// mekoru-cli: the process around RunCli.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = cli::RunCli(args, std::cout, std::cerr, cli::Environment::FromProcess());
  return cli::FinishOutput(std::cout, std::cerr, status);
}
