/* A C host of the Vantor flash control: verifies a firmware file and flashes it into a scanner,
   printing the control's events. Build it against an installed Vantor with pkg-config:

       cc -o c-host main.c $(pkg-config --cflags --libs vantor)

   Run: c-host PORT FILE [MODEL]  (PORT is a device path or a port number, MODEL a number, default 1) */
#include <stdio.h>
#include <stdlib.h>

#include <vantor/vantor.h>

static void on_event(void* user, int kind, float percent) {
    (void)user;
    if (kind <= VANTOR_EVENT_FILE_VERIFY_PROGRESS)
        printf("%-20s %5.1f %%\n", vantor_event_name(kind), percent);
    else
        printf("%s\n", vantor_event_name(kind));
}

static void on_message(void* user, const char* text) {
    (void)user;
    fprintf(stderr, "+-- message\n%s\n+--\n", text);
}

/* An unattended station: a question about a mismatch is answered No. */
static int on_question(void* user, const char* text) {
    (void)user;
    fprintf(stderr, "question: %s\nanswer: No\n", text);
    return 0;
}

static int report(vantor_pylonx* control, const char* what) {
    fprintf(stderr, "%s failed: error %d, %s: %s\n", what, (int)vantor_pylonx_error_number(control),
            vantor_pylonx_error_source(control), vantor_pylonx_error_description(control));
    vantor_pylonx_destroy(control);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s PORT FILE [MODEL]\n", argv[0]);
        return 2;
    }
    printf("libvantor %s\n", vantor_version());
    vantor_pylonx* control = vantor_pylonx_create();
    if (!control) return 1;
    vantor_pylonx_set_event_callback(control, on_event, NULL);
    vantor_pylonx_set_message_callback(control, on_message, NULL);
    vantor_pylonx_set_question_callback(control, on_question, NULL);

    if (vantor_pylonx_set_model(control, argc > 3 ? atoi(argv[3]) : 1) != VANTOR_OK) return report(control, "model");
    if (vantor_pylonx_set_port(control, argv[1]) != VANTOR_OK) return report(control, "port");
    if (vantor_pylonx_verify(control, argv[2]) != VANTOR_OK) return report(control, "verify");
    printf("file %s: identity %s\n", argv[2], vantor_pylonx_file_id(control));
    if (vantor_pylonx_flash(control) != VANTOR_OK) return report(control, "flash");
    printf("flashed\n");
    vantor_pylonx_destroy(control);
    return 0;
}
