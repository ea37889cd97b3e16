#include "platform/desktop/FileChooser.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

class NativeFileChooser : public FileChooser {
    // Shows the dialog and waits for its answer, in the caller's loop when
    // it gave one (that loop runs the GLib main context the dialog's events
    // come through).
    static gint Run(GtkNativeDialog* dialog, const OpenFileRequest& request)
    {
        if (!request.wait)
            return gtk_native_dialog_run(dialog);
        struct Answer {
            gint response = GTK_RESPONSE_NONE;
            bool given = false;
        } answer;
        using OnResponse = void (*)(GtkNativeDialog*, gint, gpointer);
        const OnResponse onResponse = [](GtkNativeDialog*, gint response, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            a->response = response;
            a->given = true;
        };
        const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &answer);
        gtk_native_dialog_show(dialog);
        request.wait([&answer] { return answer.given; });
        g_signal_handler_disconnect(dialog, handler);
        if (!answer.given)
            gtk_native_dialog_hide(dialog);  // the caller's loop ended first (the program is closing)
        return answer.response;
    }

public:
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override
    {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        if (!request.pattern.empty()) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, request.filterName.c_str());
            // The pattern in either letter case: "x.MP3" is an MP3 file too.
            std::string folded;
            for (char c : request.pattern) {
                if (g_ascii_isalpha(c)) {
                    folded += '[';
                    folded += g_ascii_tolower(c);
                    folded += g_ascii_toupper(c);
                    folded += ']';
                } else {
                    folded += c;
                }
            }
            gtk_file_filter_add_pattern(filter, folded.c_str());
            gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
        }
        std::optional<std::string> path;
        if (Run(GTK_NATIVE_DIALOG(dialog), request) == GTK_RESPONSE_ACCEPT) {
            if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
                if (g_file_test(name, G_FILE_TEST_IS_REGULAR))  // the file must exist
                    path = name;
                g_free(name);
            }
        }
        g_object_unref(dialog);
        return path;
    }
};

}  // namespace

std::unique_ptr<FileChooser> CreateGtkFileChooser()
{
    if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr))
        return nullptr;
    return std::make_unique<NativeFileChooser>();
}

}  // namespace platform
