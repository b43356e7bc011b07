/* The reference for the page hosts' benchmark: a minimal WebKitGTK 4.1 program, a GtkWindow of
 * 600 x 400 with one WebKitWebView on one web context, that loads the address it is given and
 * writes "loaded" on standard output when the load finishes ("failed: why" when it fails).
 *
 * It then reads commands from standard input, one a line: "close" destroys the shown window and
 * answers "closed"; any other line is an address, shown in a new window like the first. It ends when
 * its input ends.
 *
 * Only what the benchmark needs is set: rendering is in software as the page helper's is (Xvfb has no
 * GPU), website data is kept in memory only as the page helper keeps it (nothing is written to disk),
 * and the loopback service's test certificate, named by the second argument, is trusted for loopback
 * hosts. Everything else is WebKit's default (one web process per view, no sandbox). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static WebKitWebContext* context = NULL;
static GtkWidget* shown_window = NULL;
static GString* input_line = NULL;

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED && !g_object_get_data(G_OBJECT(view), "failed")) {
        fputs("loaded\n", stdout);
        fflush(stdout);
    }
}

static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                               gpointer data) {
    (void)event;
    (void)uri;
    (void)data;
    g_object_set_data(G_OBJECT(view), "failed", GINT_TO_POINTER(1));
    printf("failed: %s\n", error->message);
    fflush(stdout);
    return FALSE;
}

static void show(const char* url) {
    shown_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(shown_window), 600, 400);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(shown_window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), NULL);
    gtk_widget_show_all(shown_window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    (void)condition;
    (void)data;
    gsize end = 0;
    GIOStatus status = g_io_channel_read_line_string(channel, input_line, &end, NULL);
    if (status == G_IO_STATUS_AGAIN)
        return G_SOURCE_CONTINUE;
    if (status != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    g_string_truncate(input_line, end);
    if (strcmp(input_line->str, "close") == 0) {
        if (shown_window)
            gtk_widget_destroy(shown_window);
        shown_window = NULL;
        fputs("closed\n", stdout);
        fflush(stdout);
    } else if (input_line->len > 0) {
        show(input_line->str);
    }
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: webkit_reference URL [CERTIFICATE]\n");
        return 2;
    }
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    gtk_init(&argc, &argv);
    context = webkit_web_context_new_ephemeral();
    if (argc > 2) {
        GError* error = NULL;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], &error);
        if (!cert) {
            fprintf(stderr, "webkit_reference: certificate not read: %s\n", error->message);
            return 1;
        }
        webkit_web_context_allow_tls_certificate_for_host(context, cert, "127.0.0.1");
        webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
        g_object_unref(cert);
    }
    input_line = g_string_new(NULL);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, NULL);
    show(argv[1]);
    gtk_main();
    g_io_channel_unref(input);
    g_string_free(input_line, TRUE);
    return 0;
}
