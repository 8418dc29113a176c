# A 2D rig of parts: a skeleton of bones, poses given as absolute bone angles plus two-bone
# reach targets, and keyframed moves; every frame of a character is the same parts re-posed.
import json
import math

# Angles are "forward" degrees: 0 is straight down for a limb (straight up for the torso and
# head), positive turns towards the way the character faces (+x). World y points down; a
# reach target [dx, dy] counts dy upwards from the feet, as the impact offsets do.


class skeleton:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            d = json.load(f)
        self.bones = d["bones"]
        self.by_name = {b["name"]: b for b in self.bones}
        self.order = d["order"]
        self.chains = d["chains"]
        self.poses = d["poses"]
        self.moves = d["moves"]
        self.rest_root = d["root"]

    def resolve(self, pose):
        """A key pose (maybe based on a named pose) as {bone: angle} plus root and extras."""
        if isinstance(pose, str):
            pose = {"base": pose}
        out = {}
        if "base" in pose:
            out = dict(self.resolve(self.poses[pose["base"]]))
        for k, v in pose.items():
            if k == "base":
                continue
            if k == "ik":
                out["ik"] = dict(out.get("ik", {}))
                out["ik"].update(v)
            else:
                out[k] = v
        return out

    def _rot(self, b, a):
        return -a if b.get("dir", "down") == "down" else a

    def solve(self, pose):
        """Bone angles with every reach target turned into the angles of its two-bone chain."""
        pose = dict(pose)
        angles = {b["name"]: pose.get(b["name"], b.get("rest", 0)) for b in self.bones}
        root = pose.get("root", self.rest_root)
        for end, target in pose.get("ik", {}).items():
            ch = self.chains[end]
            upper, lower = ch["bones"]
            # the chain starts where its upper bone is attached under the current angles
            place = self.place(angles, root)
            sx, sy = place[upper][0], place[upper][1]
            tx, ty = target[0], -target[1]
            l1 = self.by_name[upper]["len"]
            l2 = self.by_name[lower]["len"] + ch.get("reach", 0)
            dx, dy = tx - sx, ty - sy
            d = math.hypot(dx, dy)
            d = max(abs(l1 - l2) + 0.01, min(l1 + l2 - 0.01, d))
            base = math.atan2(dy, dx)
            alpha = math.acos(max(-1, min(1, (l1 * l1 + d * d - l2 * l2) / (2 * l1 * d))))
            # the reach point actually met, on the line to the target
            n = math.hypot(dx, dy) or 1.0
            rx, ry = sx + dx / n * d, sy + dy / n * d
            best = None
            for sgn in (1, -1):
                ang = base + sgn * alpha
                ex, ey = sx + l1 * math.cos(ang), sy + l1 * math.sin(ang)
                if "hinge" in ch:
                    # a joint folds one way only: the lower bone turns forward of the upper one
                    # (elbows, "+") or behind it (knees, "-"), whatever the pose
                    up = math.degrees(math.atan2(ex - sx, ey - sy))
                    low = math.degrees(math.atan2(rx - ex, ry - ey))
                    fold = (low - up + 180.0) % 360.0 - 180.0
                    score = fold * (1 if ch["hinge"] == "+" else -1)
                else:
                    axis, want = ch["bend"][1], ch["bend"][0]
                    score = (ex if axis == "x" else ey) * (1 if want == "+" else -1)
                if best is None or score > best[0]:
                    best = (score, ex, ey)
            _, ex, ey = best
            # forward angle of a down-pointing bone whose direction is (vx, vy)
            tx2, ty2 = sx + dx / math.hypot(dx, dy) * d if d else tx, sy + dy / math.hypot(dx, dy) * d if d else ty
            angles[upper] = math.degrees(math.atan2(ex - sx, ey - sy))
            angles[lower] = math.degrees(math.atan2(tx2 - ex, ty2 - ey))
        return angles, root

    def place(self, angles, root):
        """World origin and rotation of every bone: {name: (x, y, rotation degrees)}."""
        out = {}
        for b in self.bones:
            phi = self._rot(b, angles[b["name"]])
            if b.get("parent") is None:
                out[b["name"]] = (root[0], root[1], phi)
                continue
            px, py, pphi = out[b["parent"]]
            ax, ay = b["at"]
            r = math.radians(pphi)
            x = px + ax * math.cos(r) - ay * math.sin(r)
            y = py + ax * math.sin(r) + ay * math.cos(r)
            out[b["name"]] = (x, y, phi)
        return out

    def frames(self, move):
        """Every frame of a move as (angles, root, extras) interpolated between its keys."""
        m = self.moves[move]
        n = m["frames"]
        keys = [(k[0], self.resolve(k[1])) for k in m["keys"]]
        solved = []
        for f, p in keys:
            ang, root = self.solve(p)
            solved.append((f, ang, root, p))
        out = []
        for i in range(n):
            j = 0
            while j + 1 < len(solved) and solved[j + 1][0] <= i:
                j += 1
            f0, a0, r0, p0 = solved[j]
            if j + 1 < len(solved):
                f1, a1, r1, p1 = solved[j + 1]
                t = (i - f0) / float(f1 - f0)
                ease = p1.get("ease", "smooth")
                if ease == "smooth":
                    t = t * t * (3 - 2 * t)
                elif ease == "in":
                    t = t * t
                elif ease == "out":
                    t = 1 - (1 - t) * (1 - t)
            else:
                a1, r1, p1, t = a0, r0, p0, 0
            # the short way round, so a limb never spins through a full turn between keys
            ang = {k: a0[k] + ((a1[k] - a0[k] + 180.0) % 360.0 - 180.0) * t for k in a0}
            root = [r0[0] + (r1[0] - r0[0]) * t, r0[1] + (r1[1] - r0[1]) * t]
            extras = {k: v for k, v in (p0 if t < 0.5 else p1).items()
                      if k not in self.by_name and k not in ("root", "ik", "ease")}
            out.append((ang, root, extras))
        return out

    def render(self, angles, root, extras, skin, ox, oy, scale=1.0):
        """SVG of the posed character; the feet point (0, 0) lands at (ox, oy) of the frame."""
        place = self.place(angles, root)
        parts = []
        for name in self.order:
            x, y, phi = place[name]
            body = skin(name, extras)
            if body:
                parts.append('<g transform="translate(%.2f %.2f) rotate(%.2f)">%s</g>' % (x, y, phi, body))
        return '<g transform="translate(%.1f %.1f) scale(%.3f)">%s</g>' % (ox, oy, scale, "".join(parts))

    def point(self, angles, root, bone, local):
        """World position of a point given in a bone's own coordinates."""
        x, y, phi = self.place(angles, root)[bone]
        r = math.radians(phi)
        return (x + local[0] * math.cos(r) - local[1] * math.sin(r),
                y + local[0] * math.sin(r) + local[1] * math.cos(r))
