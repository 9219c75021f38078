#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "cli/disks_command.h"
#include "cli/exit_codes.h"
#include "cli/extract_command.h"
#include "cli/find_command.h"
#include "cli/info_command.h"
#include "cli/ls_command.h"
#include "cli/search_command.h"
#include "cli/snapshot_command.h"
#include "cli/volumes_command.h"

int main(int argc, char** argv) {
  using namespace tarvik::cli;
  CLI::App app{"Velmora Tarvik Linux: read-only recovery of files from ext2 and ext3 volumes",
               "tarvik"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "tarvik " TARVIK_VERSION);
  int exit_code = kExitSuccess;

  DisksOptions disks;
  add_disks_command(app, disks, exit_code);
  VolumesOptions volumes;
  add_volumes_command(app, volumes, exit_code);
  SearchOptions search;
  add_search_command(app, search, exit_code);
  ScanOptions ls;
  add_ls_command(app, ls, exit_code);
  FindOptions find;
  add_find_command(app, find, exit_code);
  ScanOptions info;
  add_info_command(app, info, exit_code);
  ExtractOptions extract;
  add_extract_command(app, extract, exit_code);
  SnapshotOptions snapshot;
  add_snapshot_command(app, snapshot, exit_code);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "tarvik: " << error.what() << '\n';
    return kExitUsage;
  }
  return exit_code;
}
