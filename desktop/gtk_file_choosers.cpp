// The file-open, file-save and folder choosers in GTK 3's file chooser.
//
// The start is a file name or a folder as a script gives it: a file that
// exists is selected in its folder; otherwise the chooser opens in the folder
// part when that exists, and a save dialog offers the name part. A relative
// start is taken from the current directory. The save dialog asks before it
// lets a file that exists be chosen.
#include "desktop/gtk_file_choosers.h"

#include <gtk/gtk.h>

#include "desktop/gtk_desktop_state.h"

namespace desktop {

namespace {

using platform::desktop::FileChoice;

// The chooser's size when it opens, in pixels.
constexpr int kWidth = 720;
constexpr int kHeight = 520;

// A GLib string, freed with it.
struct OwnedText {
  explicit OwnedText(gchar* text) : text(text) {}
  ~OwnedText() { g_free(text); }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  gchar* text;
};

struct ChooserKind {
  FileChoice choice;
  GtkFileChooserAction action;
  const char* accept;  // the label of the button that confirms
};

constexpr ChooserKind kChoosers[] = {
    {FileChoice::kOpen, GTK_FILE_CHOOSER_ACTION_OPEN, "Open"},
    {FileChoice::kOpenMany, GTK_FILE_CHOOSER_ACTION_OPEN, "Open"},
    {FileChoice::kSave, GTK_FILE_CHOOSER_ACTION_SAVE, "Save"},
    {FileChoice::kFolder, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select"},
};

const ChooserKind& KindOf(FileChoice choice) {
  for (const ChooserKind& kind : kChoosers) {
    if (kind.choice == choice) return kind;
  }
  return kChoosers[0];
}

void StartAt(GtkFileChooser* chooser, FileChoice choice, const std::string& start) {
  if (start.empty()) return;
  OwnedText path(g_canonicalize_filename(start.c_str(), nullptr));
  if (choice == FileChoice::kFolder) {
    if (g_file_test(path.text, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, path.text);
    return;
  }
  if (g_file_test(path.text, G_FILE_TEST_IS_REGULAR)) {
    gtk_file_chooser_set_filename(chooser, path.text);
    return;
  }
  OwnedText folder(g_path_get_dirname(path.text));
  if (g_file_test(folder.text, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder.text);
  if (choice == FileChoice::kSave && !g_file_test(path.text, G_FILE_TEST_IS_DIR)) {
    // The name is shown as text, whatever bytes it is made of.
    OwnedText name(g_path_get_basename(path.text));
    OwnedText shown(g_filename_display_name(name.text));
    gtk_file_chooser_set_current_name(chooser, shown.text);
  }
}

}  // namespace

std::vector<std::string> Choose(FileChoice choice, const std::string& title, const std::string& start) {
  const ChooserKind& kind = KindOf(choice);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, kind.action, "Cancel",
                                                  GTK_RESPONSE_CANCEL, kind.accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(dialog), kWidth, kHeight);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, choice == FileChoice::kOpenMany);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, choice == FileChoice::kSave);
  StartAt(chooser, choice, start);

  std::vector<std::string> paths;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(names);
  }
  gtk_widget_destroy(dialog);
  HandlePendingEvents();
  return paths;
}

}  // namespace desktop
