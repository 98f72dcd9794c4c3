"""A configuration written by a player's installation names every display,
screen, font, model and viewport setting: the real server loads it without a
complaint, and "user.cfg" keeps the saved ones with their values and leaves
the others out."""

import os
import signal
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "  # printed when the host loop starts napping

# name, value, written back to user.cfg
SETTINGS = [
    ("GRID_SIZE", "2", False), ("GRID_SIZE_MOVIEPACK", "3", False),
    ("MOVIEPACK_FLOOR_RED", "0.25", False), ("MOVIEPACK_FLOOR_GREEN", "0.25", False),
    ("MOVIEPACK_FLOOR_BLUE", "0.25", False), ("FLOOR_RED", "0.1", False),
    ("FLOOR_GREEN", "0.2", False), ("FLOOR_BLUE", "0.1", False),
    ("TEXTURE_MODE_0", "1", True), ("TEXTURE_MODE_1", "2", True),
    ("TEXTURE_MODE_2", "3", True), ("TEXTURE_MODE_3", "-1", True),
    ("GL_EXTENSIONS", "GL_ARB_multitexture GL_EXT_fog_coord", True),
    ("GL_VERSION", "2.1", True), ("GL_RENDERER", "Some Card", True),
    ("GL_VENDOR", "Some Vendor", True), ("HISTORY_SIZE_CONSOLE", "20", False),
    ("ALPHA_BLEND", "0", True), ("SMOOTH_SHADING", "0", True), ("TEXT_OUT", "1", True),
    ("SHOW_FPS", "0", True), ("SHOW_RECORDING_TIME", "0", True), ("FLOOR_MIRROR", "10", True),
    ("FLOOR_DETAIL", "3", True), ("HIGH_RIM", "0", True), ("DITHER", "0", True),
    ("UPPER_SKY", "1", True), ("LOWER_SKY", "1", True), ("SKY_WOBBLE", "0", True),
    ("INFINITY_PLANE", "1", True), ("LAG_O_METER", "0", True), ("AXES_INDICATOR", "1", True),
    ("PREDICT_OBJECTS", "1", True), ("TEXTURES_HI", "1", True), ("KEEP_WINDOW_ACTIVE", "0", True),
    ("SPARKS", "0", True), ("WHITE_SPARKS", "1", True), ("EXPLOSION", "0", True),
    ("FONT_BIG_THRESHOLD_WIDTH", "12", False), ("FONT_BIG_THRESHOLD_HEIGHT", "24", False),
    ("FONT_SMALL_THRESHOLD_WIDTH", "6", False), ("FONT_SMALL_THRESHOLD_HEIGHT", "9", False),
    ("USE_DISPLAYLISTS", "2", True), ("FAST_FORWARD_MAXSTEP", "2", False),
    ("FAST_FORWARD_MAXSTEP_REAL", "0.1", False), ("FAST_FORWARD_MAXSTEP_REL", "2", False),
    ("VIEWPORT_CONF", "3", True), ("HUD_MAX_WIDTH", "1.6", True),
    ("CUSTOM_SCREEN_HEIGHT", "1080", False), ("CUSTOM_SCREEN_WIDTH", "1920", False),
    ("CUSTOM_SCREEN_ASPECT", "1.1", False),
    ("VELMORANDE_SCREENMODE", "14", True), ("VELMORANDE_LAST_SCREENMODE", "7", True),
    ("VELMORANDE_WINDOWSIZE", "14", True), ("VELMORANDE_LAST_WINDOWSIZE", "7", True),
    ("VELMORANDE_SCREENMODE_W", "1920", True), ("VELMORANDE_LAST_SCREENMODE_W", "1024", True),
    ("VELMORANDE_WINDOWSIZE_W", "1920", True), ("VELMORANDE_LAST_WINDOWSIZE_W", "1024", True),
    ("VELMORANDE_SCREENMODE_H", "1080", True), ("VELMORANDE_LAST_SCREENMODE_H", "768", True),
    ("VELMORANDE_WINDOWSIZE_H", "1080", True), ("VELMORANDE_LAST_WINDOWSIZE_H", "768", True),
    ("FULLSCREEN", "0", True), ("LAST_FULLSCREEN", "1", True), ("COLORDEPTH", "2", True),
    ("LAST_COLORDEPTH", "0", True), ("ZDEPTH", "2", True), ("LAST_ZDEPTH", "0", True),
    ("CHECK_ERRORS", "0", True), ("LAST_CHECK_ERRORS", "0", True), ("FAILED_ATTEMPTS", "3", True),
    ("SOFTWARE_RENDERER", "1", True), ("LANGUAGE_FIRST", "English", True),
    ("LANGUAGE_SECOND", "American", True),
]

CONFIG = "".join("%s %s\n" % (name, value) for name, value, _ in SETTINGS)


def user_cfg(srv):
    values = {}
    for line in srv.read_var("user.cfg").splitlines():
        parts = line.split(None, 1)
        if parts:
            values[parts[0]] = parts[1] if len(parts) > 1 else ""
    return values


class DisplaySettings(unittest.TestCase):
    def test_a_players_configuration_loads_quietly_and_is_saved_back(self):
        srv = vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": CONFIG})
        with srv:
            srv.wait_for(READY)
            out = srv.stdout()
            self.assertNotIn("Unknown command", out)
            for name, _, _ in SETTINGS:
                self.assertNotIn(name, out)

            srv.signal(signal.SIGHUP)
            path = os.path.join(srv.var, "user.cfg")
            srv.wait_until(lambda: os.path.exists(path) and "SOFTWARE_RENDERER" in srv.read_var("user.cfg")
                           and srv.read_var("user.cfg").endswith("\n"), "user.cfg")
            values = user_cfg(srv)
            for name, value, saved in SETTINGS:
                if name.startswith("LANGUAGE_"):
                    continue
                if saved:
                    self.assertEqual(values.get(name), value, name)
                else:
                    self.assertNotIn(name, values)
            # old language names are saved repaired
            self.assertEqual(values.get("LANGUAGE_FIRST"), "British English")
            self.assertEqual(values.get("LANGUAGE_SECOND"), "American English")
            self.assertEqual(srv.quit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
