/* An instruction-counting plugin for qemu's user-mode emulators (qemu-aarch64, qemu-x86_64 from
 * Debian's qemu-user; the statically linked qemu-user-static loads no plugins): every guest
 * instruction the program executes is counted, and the total is printed to standard error at exit
 * as "instructions: N". Debian ships the emulators built with plugin support but neither the
 * plugins nor their header, so the few entry points used are declared here (plugin API version 1,
 * qemu 7.2). Built for the machine that runs the emulator: cc -O2 -shared -fPIC. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_info_t;

#define EXPORTED __attribute__((visibility("default")))

EXPORTED int qemu_plugin_version = 1;

/* The inline operation that adds a constant to a 64-bit counter each time a block runs. */
enum
{
    inlineAddU64 = 0
};

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           void (*cb)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb));
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, int op, void* ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, void (*cb)(qemu_plugin_id_t id, void* userdata),
                                    void* userdata);

static uint64_t executed;

/* Each translated block adds its number of instructions every time it runs (the programs counted
 * here run on one thread). */
static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, inlineAddU64, &executed, qemu_plugin_tb_n_insns(tb));
}

static void finished(qemu_plugin_id_t id, void* userdata)
{
    (void)id;
    (void)userdata;
    fprintf(stderr, "instructions: %llu\n", (unsigned long long)executed);
}

EXPORTED int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info, int argc, char** argv)
{
    (void)info;
    (void)argc;
    (void)argv;
    qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
