// karvel-check's options, its usage text and its run over the levels.
#include "check.h"

#include <cstdint>
#include <vector>

#include "baseline.h"
#include "console.h"
#include "datacheck.h"
#include "findings.h"
#include "gamedata.h"
#include "level.h"
#include "levelcheck.h"
#include "options.h"
#include "ship.h"
#include "texdefs.h"
#include "wad.h"

// karvel-check's own settings, made anew by every run. -e and -m are read
// as text, so that the run knows whether they were given; each is then read
// as the parser reads a number.
struct CheckSettings {
  std::int16_t missing = 0;  // +mt: the missing-texture check
  std::int16_t patch_levels = 0;  // +pl: the patch WADs' levels alone
  std::int16_t ship = 0;    // +ship: what the levels need that the main WAD lacks
  std::int16_t unused = 0;  // +unused: what the patch WADs bring that no level needs
  const char* episode_text = nullptr;
  const char* mission_text = nullptr;
  const char* engine_text = "vanilla";
  const char* format_text = "text";
  const char* level_text = nullptr;     // -level: one level by its marker
  const char* baseline_file = nullptr;  // -baseline: the findings to leave out
  std::int16_t summary = 1;  // -s: no summary line
};
static CheckSettings check_settings;

// -version: the program and its version, one line.
static void print_version(std::FILE* out) { print_out(out, "karvel-check %s\n", app_version); }
static PrintRoutine print_check_version = print_version;

const OptionSpec check_option_table[] = {
    {"W", "MAIN", OPT_TEXT, nullptr, nullptr, &settings.main_wad_file},
    {"PW", "PWAD", OPT_LIST_ONE, nullptr, nullptr, &settings.pwad_files},
    {"", "FILE", OPT_LIST_MANY, nullptr, nullptr, &settings.pwad_files},
    {"T", "TEXTS", OPT_SWITCH, nullptr, nullptr, &settings.list_texts},
    {"F", "FLATS", OPT_SWITCH, nullptr, nullptr, &settings.list_flats},
    {"MT", "MISSING", OPT_SWITCH, nullptr, nullptr, &check_settings.missing},
    {"PL", "PATCHLEVELS", OPT_SWITCH, nullptr, nullptr, &check_settings.patch_levels},
    {"E", "EPISODE", OPT_TEXT, nullptr, nullptr, &check_settings.episode_text},
    {"M", "MISSION", OPT_TEXT, nullptr, nullptr, &check_settings.mission_text},
    {"", "ENGINE", OPT_TEXT, nullptr, nullptr, &check_settings.engine_text},
    {"", "FORMAT", OPT_TEXT, nullptr, nullptr, &check_settings.format_text},
    {"", "LEVEL", OPT_TEXT, nullptr, nullptr, &check_settings.level_text},
    {"", "BASELINE", OPT_TEXT, nullptr, nullptr, &check_settings.baseline_file},
    {"S", "SUMMARY", OPT_SWITCH, nullptr, nullptr, &check_settings.summary},
    {"", "SHIP", OPT_SWITCH, nullptr, nullptr, &check_settings.ship},
    {"", "UNUSED", OPT_SWITCH, nullptr, nullptr, &check_settings.unused},
    {"", "VERSION", OPT_PRINT, nullptr, nullptr, &print_check_version},
    {nullptr, nullptr, OPT_END, nullptr, nullptr, nullptr},
};

void print_check_usage(std::FILE* out) {
  print_out(out,
            "KARVEL-CHECK: Quarnel, ver %s\n"
            "Checks the levels of a DOOM or Heretic WAD for wall textures and flats that\n"
            "the game will not find, walls left without a texture and broken references.\n\n",
            app_version);
  static const char usage[] =
      "Usage:\n"
      "karvel-check [-w <main_wad_file>] [-pw <pwad_file>] [-file <pwad_files>...]\n"
      "             [-t] [-f] [+mt] [+pl] [-e <episode>] [-m <mission>] [-level <marker>]\n"
      "             [-engine <engine>] [-format <format>] [-baseline <json_file>] [-s]\n"
      "             [+ship | +unused]\n"
      "   -w    Gives the name of the main WAD file (also -main)  Default is DOOM.WAD\n"
      "   -pw   To add one patch WAD file to be loaded; may be repeated (also -pwad)\n"
      "   -file To add a list of patch WAD files to be loaded\n"
      "   -t    Specifies not to check wall texture names (also -texts) Default is +t\n"
      "   -f    Specifies not to check flat names (also -flats)         Default is +f\n"
      "   +mt   Specifies to check for missing wall textures (also +missing)\n"
      "   +pl   Specifies to check only the levels of the patch WADs (also +patchlevels)\n"
      "   -e    Gives the episode number of the level to check (also -episode)\n"
      "   -m    Gives the mission number of the one level to check (also -mission)\n"
      "   -level Gives the one level to check by its marker, as MAP33 or E1M10\n"
      "   -engine Gives the family of ports whose rules apply: vanilla (Chocolate Doom,\n"
      "         Crispy Doom) or boom (dsda-doom, Woof)                Default is vanilla\n"
      "   -format Gives the form of the findings: text, tsv or json (JSON Lines)\n"
      "         Default is text\n"
      "   -baseline Gives a file that -format json wrote: its findings are left out\n"
      "         and do not count for the exit status\n"
      "   -s    Specifies not to print the summary line on standard error (also -summary)\n"
      "   +ship Specifies to list, in place of the findings, the textures, flats and\n"
      "         patches that the levels need and the main WAD does not provide\n"
      "   +unused Specifies to list, in place of the findings, the textures, flats\n"
      "         and patches that the patch WADs provide and no level needs\n"
      "   -version Prints the version and exits (also --version; --help for this text)\n"
      "Without -e and -m every level that the WAD files hold is checked; with -e\n"
      "alone every level of that episode.\n"
      "Put a '+' instead of a '-' before boolean options to reverse their effect\n"
      "An option that takes a value may also be given as --name=value\n"
      "Exit status: 0 nothing found or a list written, 1 something found, 2 an error\n";
  write_out(out, usage, sizeof usage - 1);
}

void use_check_console() { use_result_console(); }

void run_check(int argc, char** argv) {
  start_program();
  check_settings = CheckSettings{};
  release_game_data();
  release_baseline();
  parse_option_table(check_option_table, print_check_usage, argc - 1, argv + 1,
                     "(the main WAD is given with -w)", true);
  game_engine = engine_named(check_settings.engine_text);
  const FindingFormat format = finding_format_named(check_settings.format_text);
  const bool listing = check_settings.ship || check_settings.unused;
  if (check_settings.ship && check_settings.unused)
    fatal_error("+ship and +unused cannot be given together");
  if (listing && check_settings.baseline_file != nullptr)
    fatal_error("-baseline cannot be given with %s", check_settings.ship ? "+ship" : "+unused");
  if (check_settings.baseline_file != nullptr) read_baseline(check_settings.baseline_file);
  start_findings(format, game_engine);
  start_level_checks();
  // A patch WAD that cannot be opened is skipped with karvel's warning; the
  // run checks the rest and ends as grep does after a file it cannot read.
  const bool missing_patch = load_game_wads();
  // With +pl the texture data's findings come before "no level to check",
  // so that a texture pack's faults are seen.
  std::vector<const GameLevel*> levels =
      select_game_levels(check_settings.episode_text, check_settings.mission_text,
                         listing && check_settings.patch_levels, check_settings.level_text);
  if (!listing && check_settings.patch_levels) levels = patch_levels_of(levels);

  if (settings.list_texts) {
    read_texture_definitions();
    read_patch_names();
  }
  if (settings.list_flats) read_game_flats();
  read_special_lumps();
  std::int64_t found = 0;
  bool unchecked = false;
  if (listing) {
    const ShipForm form = format == FindingFormat::tsv    ? ShipForm::tsv
                          : format == FindingFormat::json ? ShipForm::json
                                                          : ShipForm::text;
    // A list written whole is a report, empty or not.
    list_ship({check_settings.unused != 0, check_settings.summary != 0, form}, levels, unchecked);
  } else {
    check_game_data(levels);
    if (levels.empty()) fatal_error("no level to check");
    reserve_level_records(levels);
    std::int64_t checked = 0;
    for (const GameLevel* l : levels) checked += check_game_level(*l, check_settings.missing != 0);
    unchecked = checked < static_cast<std::int64_t>(levels.size());
    if (check_settings.summary) print_finding_summary(checked);
    found = finding_total();
  }
  free_level();
  release_definitions();
  release_game_data();
  release_wad_data();
  release_baseline();
  KARVEL_EXIT(missing_patch || unchecked ? 2 : found > 0 ? 1 : 0);
}
