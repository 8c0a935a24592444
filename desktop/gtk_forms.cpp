// The message box and the two input forms in GTK 3 windows. The box is built
// of an icon, the text and its buttons, since the toolkit's message dialog
// no longer shows an icon.
//
// The forms keep the design's layout in the toolkit's look: the label and
// the edit on the left, the buttons stacked on the right, in that tab order.
// The prompt's OK is the default button (Enter in the edit presses it) and
// Esc cancels it; in the text area Enter starts a new line, Tab moves on,
// Esc does nothing and only OK confirms.
#include "desktop/gtk_forms.h"

#include <gtk/gtk.h>

#include "desktop/gtk_desktop_state.h"

namespace desktop {

namespace {

// Widths of the design's controls, in pixels.
constexpr int kPromptLabelWidth = 381;
constexpr int kPromptEditWidth = 385;
constexpr int kTextAreaEditWidth = 395;
constexpr int kTextAreaEditHeight = 243;
constexpr int kButtonWidth = 75;
constexpr int kSpacing = 8;
// A box's text wraps at about this many characters.
constexpr int kBoxTextWidthChars = 60;

// The theme's icon of a box's kind; nullptr for a box without one.
const char* IconNameOf(platform::desktop::BoxIcon icon) {
  using platform::desktop::BoxIcon;
  static constexpr struct {
    BoxIcon icon;
    const char* name;
  } kIcons[] = {
      {BoxIcon::kError, "dialog-error"},
      {BoxIcon::kQuestion, "dialog-question"},
      {BoxIcon::kWarning, "dialog-warning"},
      {BoxIcon::kInformation, "dialog-information"},
  };
  for (const auto& entry : kIcons) {
    if (entry.icon == icon) return entry.name;
  }
  return nullptr;
}

// Shows a dialog with the focus on a widget, runs it modally and destroys it;
// what read makes of its response.
template <typename Read>
auto RunAndDestroy(GtkWidget* dialog, GtkWidget* focus, Read read) {
  gtk_widget_show_all(dialog);
  // Only now: showing a dialog moves the focus to its first control.
  if (focus != nullptr) gtk_widget_grab_focus(focus);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  auto result = read(response);
  gtk_widget_destroy(dialog);
  // The window's going (unmapping, the focus moving on) is shown before the
  // script goes on.
  HandlePendingEvents();
  return result;
}

// A dialog window of fixed size in the centre of the screen; the forms place
// their buttons themselves, beside the edit.
GtkWidget* NewFormWindow(const std::string& caption) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  return dialog;
}

void RespondOnClick(GtkWidget* button, GtkWidget* dialog, int response) {
  g_object_set_data(G_OBJECT(button), "jvs-response", GINT_TO_POINTER(response));
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* self, gpointer dialog) {
                     gtk_dialog_response(GTK_DIALOG(dialog),
                                         GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "jvs-response")));
                   }),
                   dialog);
}

GtkWidget* NewButton(const char* label) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_size_request(button, kButtonWidth, -1);
  return button;
}

// The form's two columns: the left one for the label and the edit, the
// right one for the buttons, each in tab order.
struct FormColumns {
  GtkWidget* left;
  GtkWidget* right;
};

FormColumns AddColumns(GtkWidget* dialog) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2 * kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(row), kSpacing);
  FormColumns columns{gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing / 2),
                      gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing / 2)};
  gtk_box_pack_start(GTK_BOX(row), columns.left, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), columns.right, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  return columns;
}

// Closing by the title-bar button still cancels; Esc does not.
void IgnoreEscape(GtkWidget* dialog) {
  g_signal_connect(dialog, "close", G_CALLBACK(+[](GtkDialog* self, gpointer) {
                     g_signal_stop_emission_by_name(self, "close");
                   }),
                   nullptr);
}

}  // namespace

int ShowMessageBox(const platform::desktop::BoxRequest& request) {
  GtkWidget* dialog = NewFormWindow(request.caption);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2 * kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(row), 2 * kSpacing);
  if (const char* icon = IconNameOf(request.icon)) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  GtkWidget* text = gtk_label_new(request.text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(text), kBoxTextWidthChars);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_box_pack_start(GTK_BOX(row), text, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

  for (const platform::desktop::BoxButton& button : request.buttons) {
    gtk_widget_set_size_request(gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(), button.result),
                                kButtonWidth, -1);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), request.defaultResult);
  if (!request.dismissResult) {
    IgnoreEscape(dialog);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  }
  GtkWidget* focus = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), request.defaultResult);
  return RunAndDestroy(dialog, focus, [&request](int response) {
    // Our results are all positive; the toolkit's own (closed, Esc) are not.
    return response > 0 ? response : request.dismissResult.value_or(request.defaultResult);
  });
}

std::optional<std::string> ShowPrompt(const std::string& caption, const std::string& label,
                                      const std::string& initialText) {
  GtkWidget* dialog = NewFormWindow(caption);
  const FormColumns columns = AddColumns(dialog);

  // Two lines at most: a longer message is cut at the end of the second.
  GtkWidget* text = gtk_label_new(label.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_ellipsize(GTK_LABEL(text), PANGO_ELLIPSIZE_END);
  gtk_label_set_lines(GTK_LABEL(text), 2);
  gtk_label_set_max_width_chars(GTK_LABEL(text), 1);  // the width below decides
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_yalign(GTK_LABEL(text), 0);
  gtk_widget_set_size_request(text, kPromptLabelWidth, -1);
  gtk_box_pack_start(GTK_BOX(columns.left), text, TRUE, TRUE, 0);

  GtkWidget* edit = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(edit), initialText.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(edit), TRUE);
  gtk_widget_set_size_request(edit, kPromptEditWidth, -1);
  gtk_box_pack_start(GTK_BOX(columns.left), edit, FALSE, FALSE, 0);

  GtkWidget* ok = NewButton("OK");
  GtkWidget* cancel = NewButton("Cancel");
  RespondOnClick(ok, dialog, GTK_RESPONSE_OK);
  RespondOnClick(cancel, dialog, GTK_RESPONSE_CANCEL);
  gtk_box_pack_start(GTK_BOX(columns.right), ok, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(columns.right), cancel, FALSE, FALSE, 0);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_window_set_default(GTK_WINDOW(dialog), ok);

  return RunAndDestroy(dialog, edit, [edit](int response) -> std::optional<std::string> {
    if (response != GTK_RESPONSE_OK) return std::nullopt;
    return std::string(gtk_entry_get_text(GTK_ENTRY(edit)));
  });
}

std::optional<std::string> ShowTextArea(const std::string& caption, const std::string& label,
                                        const std::string& initialText) {
  GtkWidget* dialog = NewFormWindow(caption);
  IgnoreEscape(dialog);
  const FormColumns columns = AddColumns(dialog);

  GtkWidget* text = gtk_label_new(label.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_label_set_single_line_mode(GTK_LABEL(text), TRUE);
  gtk_box_pack_start(GTK_BOX(columns.left), text, FALSE, FALSE, 0);

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_ALWAYS, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_widget_set_size_request(scroller, kTextAreaEditWidth, kTextAreaEditHeight);
  GtkWidget* edit = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(edit), GTK_WRAP_NONE);
  gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(edit), FALSE);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(edit));
  gtk_text_buffer_set_text(buffer, initialText.c_str(), static_cast<gint>(initialText.size()));
  // Typing goes on after the initial text.
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_place_cursor(buffer, &end);
  gtk_container_add(GTK_CONTAINER(scroller), edit);
  gtk_box_pack_start(GTK_BOX(columns.left), scroller, TRUE, TRUE, 0);

  GtkWidget* ok = NewButton("OK");
  GtkWidget* cancel = NewButton("Cancel");
  GtkWidget* clear = NewButton("Clear");
  RespondOnClick(ok, dialog, GTK_RESPONSE_OK);
  RespondOnClick(cancel, dialog, GTK_RESPONSE_CANCEL);
  g_signal_connect(clear, "clicked", G_CALLBACK(+[](GtkButton*, gpointer buffer) {
                     gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer), "", 0);
                   }),
                   buffer);
  for (GtkWidget* button : {ok, cancel, clear}) gtk_box_pack_start(GTK_BOX(columns.right), button, FALSE, FALSE, 0);

  return RunAndDestroy(dialog, edit, [buffer](int response) -> std::optional<std::string> {
    if (response != GTK_RESPONSE_OK) return std::nullopt;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result(text);
    g_free(text);
    return result;
  });
}

}  // namespace desktop
