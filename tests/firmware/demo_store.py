"""The demo store: variables like those of a real machine's setup, made by
shell lines on OVMF's own store, for scripts/pokenv-qemu, the README's
examples and the picture.

Their bytes tell their offsets: in Setup the byte at offset i is i & 0xFF
(0x10E holds 0x0E), in CpuSetup it is 0xFF - (i & 0xFF) (0x10E holds 0xF1),
in the second Setup 0xA0 + i. The second Setup's GUID sorts after the
first one's, so the big Setup has id 0x0 in the table of same-named
variables. OVMF's SecureBoot, which refuses every write, is there already.
"""

import dataclasses

import shell_plan

SETUP_GUID = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"
CPU_SETUP_GUID = "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32"
SECOND_SETUP_GUID = "F1E2D3C4-B5A6-4978-8A9B-0C1D2E3F4051"


@dataclasses.dataclass(frozen=True)
class DemoVariable:
    name: str
    guid: str
    data: bytes


VARIABLES = (
    DemoVariable("Setup", SETUP_GUID, bytes(i & 0xFF for i in range(0x400))),
    DemoVariable("CpuSetup", CPU_SETUP_GUID, bytes(0xFF - (i & 0xFF) for i in range(0x200))),
    DemoVariable("Setup", SECOND_SETUP_GUID, bytes(0xA0 + i for i in range(0x20))),
)


def shell_lines():
    """setvar lines that make (or put back) every demo variable, non-volatile
    with boot-service and runtime access, as a firmware keeps its setup."""
    return ["setvar %s -guid %s -bs -rt -nv =%s"
            % (shell_plan.shell_word(v.name), v.guid, v.data.hex().upper()) for v in VARIABLES]
