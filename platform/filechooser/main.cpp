// vireola-filechooser: the GTK 3 file chooser, run as a process of its own so that GTK never lives in
// the player's process (the platform's file dialogs start it where no desktop portal answers).
//
//   vireola-filechooser [--folder] [--multiple] [--title TEXT] [--start FOLDER]
//                       [--filter NAME PATTERNS]... [--transient-for XID]
//
// PATTERNS are ';'-separated ("*.mp3;*.wav"), matched without regard to case as Windows filters are.
// Prints each chosen path (only local ones, as the file system names them) followed by a NUL byte.
// Exit codes: 0 chosen, 1 cancelled, 2 bad arguments, 3 no display could be opened.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Request {
    bool folder = false;
    bool multiple = false;
    std::string title;
    std::string start;
    std::vector<std::pair<std::string, std::string>> filters;
    unsigned long owner = 0;
};

bool Parse(int argc, char** argv, Request* r) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string value, patterns;
        if (a == "--folder") {
            r->folder = true;
        } else if (a == "--multiple") {
            r->multiple = true;
        } else if (a == "--title") {
            if (!next(&r->title))
                return false;
        } else if (a == "--start") {
            if (!next(&r->start))
                return false;
        } else if (a == "--filter") {
            if (!next(&value) || !next(&patterns))
                return false;
            r->filters.emplace_back(value, patterns);
        } else if (a == "--transient-for") {
            if (!next(&value))
                return false;
            r->owner = std::strtoul(value.c_str(), nullptr, 0);
        } else {
            return false;
        }
    }
    return true;
}

// "*.mp3" as "*.[mM][pP]3": GTK's patterns tell case apart, Windows filters do not.
std::string AnyCase(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u) && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

void AddFilter(GtkFileChooser* chooser, const std::string& name, const std::string& patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (size_t start = 0; start <= patterns.size();) {
        size_t end = patterns.find(';', start);
        if (end == std::string::npos)
            end = patterns.size();
        const std::string one = patterns.substr(start, end - start);
        if (!one.empty())
            gtk_file_filter_add_pattern(filter, AnyCase(one).c_str());
        start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
}

// Keeps the dialog above the window that asked for it.
void StayAbove(GtkWidget* dialog, unsigned long owner) {
    if (!owner)
        return;
    GdkDisplay* display = gtk_widget_get_display(dialog);
    if (!GDK_IS_X11_DISPLAY(display))
        return;
    gdk_x11_display_error_trap_push(display);
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, owner);
    if (foreign && gtk_widget_get_window(dialog))
        gdk_window_set_transient_for(gtk_widget_get_window(dialog), foreign);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (foreign)
        g_object_unref(foreign);
}

// Tells, over the chooser, that a name the user gave names nothing.
void SayNotFound(GtkWidget* dialog, const char* name) {
    GtkWidget* message = gtk_message_dialog_new(GTK_WINDOW(dialog), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                GTK_BUTTONS_OK, "\u201C%s\u201D was not found.", name);
    gtk_dialog_run(GTK_DIALOG(message));
    gtk_widget_destroy(message);
}

// Runs the chooser until it is cancelled or gives names that exist. A typed name can name nothing (the
// location's completion can add a name that is not there): the chooser then stays open and says so. A
// folder given where files are asked for is opened in the chooser.
bool RunUntilChosen(GtkWidget* dialog, bool folder, std::vector<std::string>* names) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    while (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        names->clear();
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        std::string missing, opened;
        for (GSList* f = files; f; f = f->next) {
            const auto* name = static_cast<const char*>(f->data);
            if (!g_file_test(name, G_FILE_TEST_EXISTS))
                missing = missing.empty() ? name : missing;
            else if (!folder && g_file_test(name, G_FILE_TEST_IS_DIR))
                opened = opened.empty() ? name : opened;
            else
                names->emplace_back(name);
        }
        g_slist_free_full(files, g_free);
        if (missing.empty() && opened.empty() && !names->empty())
            return true;
        names->clear();
        if (!missing.empty()) {
            gchar* shown = g_filename_display_name(missing.c_str());
            SayNotFound(dialog, shown);
            g_free(shown);
        } else if (!opened.empty()) {
            gtk_file_chooser_set_current_folder(chooser, opened.c_str());
        }
    }
    return false;
}

}  // namespace

// GTK and the libraries below it keep caches for the life of the process; LeakSanitizer (sanitizer
// builds) would report them at exit. Only their allocations are exempt.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\nleak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\n"
           "leak:libgdk_pixbuf-2.0.so\nleak:libatk\nleak:libdbus-1.so\nleak:libX11.so\n";
}

int main(int argc, char** argv) {
    Request request;
    if (!Parse(argc, argv, &request)) {
        std::fputs(
            "usage: vireola-filechooser [--folder] [--multiple] [--title TEXT] [--start FOLDER] "
            "[--filter NAME PATTERNS]... [--transient-for XID]\n",
            stderr);
        return 2;
    }
    int none = 0;
    if (!gtk_init_check(&none, nullptr)) {
        std::fputs("vireola-filechooser: no display can be opened\n", stderr);
        return 3;
    }
    const GtkFileChooserAction action =
        request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !request.title.empty() ? request.title.c_str()
                        : request.folder       ? "Choose a Folder"
                                               : "Open";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (!request.start.empty())
        gtk_file_chooser_set_current_folder(chooser, request.start.c_str());
    for (const auto& [name, patterns] : request.filters)
        AddFilter(chooser, name, patterns);
    gtk_widget_realize(dialog);
    StayAbove(dialog, request.owner);

    std::vector<std::string> names;
    const bool chosen = RunUntilChosen(dialog, request.folder, &names);
    for (const std::string& name : names)
        std::fwrite(name.c_str(), 1, name.size() + 1, stdout);
    gtk_widget_destroy(dialog);
    std::fflush(stdout);
    return chosen && !names.empty() ? 0 : 1;
}
