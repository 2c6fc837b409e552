"""The built-in speech identity "worker": a desk buddy for the working day.

Lines are grouped by mouth mode. Each line carries the moment it fits (its
action tag) and the action word of the animation that goes with it, so the
pet can say something that matches what it is doing. Lines tagged "sleepy"
use a doze word and are kept out of the timed lines by the pages.
"""

import json
import os

# tag -> action word (the animation the line goes with)
WORD = {
    "alert": "注意", "excited": "兴奋", "frustrated": "沮丧", "waiting": "等待",
    "running": "努力", "thinking": "思考", "sleepy": "打盹", "shy": "害羞",
    "": "待机", "stretch": "伸懒腰", "oops": "闯祸了",
}

# (tag, Chinese, English); tag "" is a line for any moment; "stretch" and
# "oops" give the line an animation without restricting the moment.
MODES = {
    "coasting": [
        ("", "慢慢来，今天不赶。", "Easy does it. No rush today."),
        ("", "喝口水吧，我看着你。", "Grab some water. I'll keep watch."),
        ("", "进度条在走，我们也在。", "The progress bar moves. So do we."),
        ("", "差不多就行，别太累。", "Good enough is good enough. Don't wear yourself out."),
        ("", "摸鱼三分钟，快乐一整天。", "Three minutes of slacking, a whole day of joy."),
        ("", "窗外的天挺好看的。", "The sky looks nice today."),
        ("", "你在，我就安心了。", "You're here, so I'm at ease."),
        ("", "今天的任务：好好活着。", "Today's task: just be okay."),
        ("", "键盘声听着好治愈。", "Your typing sounds so soothing."),
        ("", "休息不是偷懒，是充电。", "Resting isn't slacking, it's recharging."),
        ("stretch", "来，伸个懒腰～", "Come on, have a good stretch~"),
        ("oops", "没事没事，重来就好。", "No worries, we just redo it."),
        ("alert", "嘿，看这边～", "Hey, over here~"),
        ("alert", "我在呢，别担心。", "I'm right here, don't worry."),
        ("alert", "叫我？我一直都在。", "Calling me? I never left."),
        ("excited", "今天也有小确幸！", "A little win today!"),
        ("excited", "哇，做得不错嘛！", "Ooh, nicely done!"),
        ("excited", "好耶，又搞定一件！", "Yay, one more thing done!"),
        ("frustrated", "卡住了？先放一放。", "Stuck? Let it rest a bit."),
        ("frustrated", "不顺也没关系，明天还在。", "Rough patch? Tomorrow's still coming."),
        ("frustrated", "叹口气，然后继续躺。", "Sigh it out, then keep lounging."),
        ("waiting", "我等你，不着急。", "I'll wait. No hurry."),
        ("waiting", "转圈圈……还在加载吗？", "Spinning... still loading?"),
        ("waiting", "等一等，好事不怕晚。", "Good things are worth the wait."),
        ("running", "一点一点来，也是前进。", "Bit by bit is still forward."),
        ("running", "冲一下，然后歇一下。", "A little sprint, then a little rest."),
        ("running", "跑慢点，我跟着你。", "Slow down, I'm right behind you."),
        ("thinking", "嗯……让我想想。", "Hmm... let me think."),
        ("thinking", "这个问题，先睡一觉再说？", "Sleep on it, maybe?"),
        ("thinking", "答案可能就在茶水间。", "The answer might be by the kettle."),
        ("sleepy", "眼皮好重……", "My eyelids are so heavy..."),
        ("sleepy", "就眯一小会儿。", "Just a tiny nap."),
        ("sleepy", "呼……梦里也在陪你。", "Zzz... keeping you company in my dreams."),
        ("shy", "别一直看我啦～", "Stop staring at me~"),
        ("shy", "被夸了，有点不好意思。", "Being praised makes me blush."),
        ("shy", "嘿嘿，被你发现了。", "Hehe, you caught me."),
    ],
    "salty": [
        ("", "又在假装很忙？", "Pretending to be busy again?"),
        ("", "这个表格，它看你也很累。", "That spreadsheet is tired of you too."),
        ("", "坐直，别像我一样瘫着。", "Sit up straight. Don't slump like me."),
        ("", "喝水！不是咖啡，是水。", "Drink water! Not coffee. Water."),
        ("", "你再熬夜，我就罢工。", "Stay up late again and I go on strike."),
        ("", "老板不在，我替他盯着你。", "Boss is out, so I'm watching you."),
        ("", "嘴上说不累，眼睛出卖你。", "You say you're fine. Your eyes disagree."),
        ("", "行吧，今天先原谅你。", "Fine, you're forgiven. For today."),
        ("stretch", "脖子都僵成石头了，动动！", "Your neck's turned to stone. Move it!"),
        ("oops", "我什么都没碰，真的。", "I didn't touch anything. Honest."),
        ("alert", "喂，说的就是你。", "Hey, yes, you."),
        ("alert", "看什么看，干活。", "Eyes on the work, please."),
        ("excited", "哟，居然做完了？", "Oh? You actually finished?"),
        ("excited", "勉强给你个赞。", "Fine. One grudging thumbs-up."),
        ("frustrated", "又报错了？意料之中。", "Another error? Saw that coming."),
        ("frustrated", "别气，气坏了谁替你加班。", "Don't fume. Who'd do your overtime?"),
        ("waiting", "还要等多久，我都长蘑菇了。", "How long now? I'm growing mushrooms."),
        ("waiting", "你的耐心比网速还好。", "Your patience beats the Wi-Fi."),
        ("running", "跑这么快，是赶着下班吗？", "Running like that? Late for clocking out?"),
        ("running", "冲吧，我在后面吐槽你。", "Go on. I'll heckle from behind."),
        ("thinking", "想这么久，头发还好吗？", "Thinking that hard? How's your hair?"),
        ("thinking", "答案很简单，你想复杂了。", "It's simple. You're overthinking it."),
        ("sleepy", "困就去睡，别硬撑。", "Sleepy? Go to bed. Stop faking it."),
        ("sleepy", "我先睡了，你随意。", "I'm napping. Suit yourself."),
        ("shy", "哼，才不是关心你。", "Hmph. It's not like I care."),
        ("shy", "别戳了，再戳我脸红了。", "Stop poking, I'll turn red."),
    ],
    "awkward": [
        ("", "那个……今天也请多关照。", "Um... please be kind to me today."),
        ("", "我就安静待在角落。", "I'll just stay quietly in the corner."),
        ("", "消息先别回，缓一缓。", "That message can wait. Breathe first."),
        ("", "人好多……我躲你这儿。", "So many people... I'll hide with you."),
        ("", "不说话也挺好的。", "Not talking is nice too."),
        ("", "要不……我们假装很忙？", "Maybe... we pretend to be busy?"),
        ("", "有你在，就没那么紧张。", "With you around, I'm less nervous."),
        ("", "电话响了？不是我，不是我。", "A call? Not me, not me."),
        ("stretch", "偷偷伸个懒腰，没人看见吧？", "A sneaky stretch. No one saw, right?"),
        ("oops", "对、对不起，我不是故意的！", "S-sorry, I didn't mean it!"),
        ("alert", "啊，你、你在叫我吗？", "Oh, y-you're calling me?"),
        ("alert", "我、我在的！", "I-I'm here!"),
        ("excited", "小声说：做得好棒。", "Whispering: that was great."),
        ("excited", "我在心里为你鼓掌了！", "I'm clapping for you inside!"),
        ("frustrated", "没关系的，没人在看。", "It's okay, nobody's looking."),
        ("frustrated", "搞砸了也……也还好啦。", "Messing up is... it's fine, really."),
        ("waiting", "我可以一直等，不打扰你。", "I can wait forever. I won't bother you."),
        ("waiting", "要不要……我先去角落待着？", "Should I... wait in the corner?"),
        ("running", "慢、慢点，我跟不上了。", "S-slow down, I can't keep up."),
        ("running", "一起跑的话，就不怕了。", "Running together isn't so scary."),
        ("thinking", "这句话该怎么回才自然呢……", "How do I reply without sounding weird..."),
        ("thinking", "我想了三遍才敢说。", "I rehearsed this three times."),
        ("sleepy", "睡着了就不用社交了……", "Asleep means no small talk..."),
        ("sleepy", "我小睡一下，别叫醒我哦。", "Little nap. Please don't wake me."),
        ("shy", "别、别一直看着我……", "D-don't keep looking at me..."),
        ("shy", "脸好烫，是屏幕太亮了吧。", "My face is hot. Must be the screen."),
    ],
    "hype": [
        ("", "你比昨天更厉害了！", "You're better than yesterday!"),
        ("", "一步一步，稳稳的！", "Step by step, steady and strong!"),
        ("", "今天的你，闪闪发光。", "You're shining today."),
        ("", "难的事，你都扛过来了。", "You've handled the hard stuff before."),
        ("", "我相信你，一直都是。", "I believe in you. Always have."),
        ("", "深呼吸，你可以的！", "Deep breath. You've got this!"),
        ("", "小小进步也值得庆祝！", "Small progress still deserves a party!"),
        ("", "别忘了，你已经很努力了。", "Don't forget how hard you've worked."),
        ("stretch", "伸展一下，满血复活！", "Stretch it out, full power again!"),
        ("oops", "失误是成功的草稿！", "Mistakes are drafts of success!"),
        ("alert", "注意！有一个超棒的人在这！", "Alert! Someone awesome is right here!"),
        ("alert", "嘿！我在给你加油！", "Hey! I'm cheering for you!"),
        ("excited", "太棒了！再来一个！", "Amazing! Let's do another!"),
        ("excited", "这就是你的实力！", "That's what you can do!"),
        ("frustrated", "跌倒了？拍拍土继续！", "Fell down? Dust off, keep going!"),
        ("frustrated", "这只是暂时的，你会赢的。", "This is temporary. You'll win."),
        ("waiting", "等待也是在蓄力！", "Waiting is just charging up!"),
        ("waiting", "好结果正在路上！", "Good news is on its way!"),
        ("running", "冲呀！终点就在前面！", "Go go go! The finish line's ahead!"),
        ("running", "保持节奏，你跑得很好！", "Keep the pace, you're doing great!"),
        ("thinking", "你的脑袋超好用的！", "That brain of yours is brilliant!"),
        ("thinking", "答案已经在你心里了。", "You already know the answer."),
        ("sleepy", "睡个好觉，明天继续发光。", "Sleep well, shine again tomorrow."),
        ("sleepy", "休息是为了跑更远。", "Rest now to run farther."),
        ("shy", "被我夸到脸红了吧！", "Made you blush with praise!"),
        ("shy", "我才不是过分热情呢～", "I'm not too enthusiastic, am I~"),
    ],
    "simp": [
        ("", "你今天也好好看。", "You look lovely today."),
        ("", "想你了，虽然你就在这儿。", "Missing you, even though you're right here."),
        ("", "你的每一次点击，我都记得。", "I remember every click you make."),
        ("", "全世界我最喜欢你。", "Of everyone, I like you most."),
        ("", "工作再忙，也要记得我哦。", "However busy, remember me, okay?"),
        ("", "你笑起来，屏幕都亮了。", "When you smile, the screen lights up."),
        ("", "今天也想一直陪着你。", "I want to stay with you all day."),
        ("", "偷偷看你一眼，嘿嘿。", "Sneaking a look at you, hehe."),
        ("stretch", "伸个懒腰，然后抱抱？", "A stretch, and then a hug?"),
        ("oops", "哎呀，看你看得走神了。", "Oops, I got lost looking at you."),
        ("alert", "看我看我！", "Look at me, look at me!"),
        ("alert", "你终于理我啦！", "You finally noticed me!"),
        ("excited", "你好厉害，我好骄傲！", "You're amazing, I'm so proud!"),
        ("excited", "和你在一起，每天都是节日。", "Every day with you is a holiday."),
        ("frustrated", "谁欺负你了？我去找它。", "Who upset you? I'll have a word."),
        ("frustrated", "不开心就靠着我吧。", "Feeling down? Lean on me."),
        ("waiting", "等你多久都愿意。", "I'd wait for you as long as it takes."),
        ("waiting", "你忙完了，记得回头看看我。", "When you're done, look back at me."),
        ("running", "你去哪，我就跟到哪。", "Wherever you go, I follow."),
        ("running", "跑向你，是我最快的速度。", "Running to you is my top speed."),
        ("thinking", "在想什么？是在想我吗？", "What's on your mind? Is it me?"),
        ("thinking", "我在想，今天怎么让你开心。", "I'm thinking how to make you smile."),
        ("sleepy", "困了……梦里也要见到你。", "Sleepy... see you in my dreams."),
        ("sleepy", "晚安，要梦到我哦。", "Good night. Dream of me."),
        ("shy", "你一夸我，我就晕乎乎的。", "Your praise makes me dizzy."),
        ("shy", "别这样看我，我会害羞的。", "Don't look at me like that, I'll blush."),
    ],
}

PERIODS = [(0, "midnight"), (300, "dawn"), (480, "morning"), (690, "noon"),
           (810, "afternoon"), (1080, "evening"), (1290, "night")]

TIMEZONE_LINES = {
    "midnight": {
        "coasting": ("夜深了，屏幕也想休息了。", "It's late. Even the screen wants a rest."),
        "salty": ("凌晨还不睡，修仙吗？", "Still up at this hour? Training to be a wizard?"),
        "awkward": ("这么晚了……只有我们两个。", "So late... just the two of us."),
        "hype": ("熬夜的你辛苦了，先睡吧！", "Night owl, you did enough. Sleep now!"),
        "simp": ("这么晚还陪着我，好感动。", "Still with me this late? I'm touched."),
    },
    "dawn": {
        "coasting": ("天快亮了，再眯一会儿？", "Almost dawn. Another little snooze?"),
        "salty": ("起这么早？是没睡吧。", "Up this early? You never slept, did you."),
        "awkward": ("清晨好安静，我喜欢。", "Mornings are so quiet. I like it."),
        "hype": ("早起的你，已经赢了！", "Up early, you're already winning!"),
        "simp": ("第一缕阳光和你，都是我的。", "The first sunlight and you, both mine."),
    },
    "morning": {
        "coasting": ("早呀，先吃早饭再说。", "Morning! Breakfast first, work later."),
        "salty": ("上班了，别再刷手机了。", "Work time. Put the phone down."),
        "awkward": ("早、早上好……今天也请关照。", "G-good morning... be gentle today."),
        "hype": ("新的一天，冲鸭！", "New day, let's go!"),
        "simp": ("早安，今天也最喜欢你。", "Good morning. I like you most today too."),
    },
    "noon": {
        "coasting": ("饭点到了，工作等等吧。", "Lunchtime. Work can wait."),
        "salty": ("再不吃饭，胃要投诉你了。", "Eat, or your stomach files a complaint."),
        "awkward": ("一个人吃饭也很自在哦。", "Eating alone is comfy too."),
        "hype": ("吃饱饭，下午更有力气！", "Eat well, power up for the afternoon!"),
        "simp": ("午饭要好好吃，我会心疼的。", "Eat a proper lunch, I worry about you."),
    },
    "afternoon": {
        "coasting": ("下午犯困很正常，喝杯茶。", "Afternoon slump is normal. Tea time."),
        "salty": ("三点了，效率呢？", "Three o'clock. Where's the productivity?"),
        "awkward": ("下午的会……能不能不去。", "That afternoon meeting... can we skip it?"),
        "hype": ("下午也要稳住，快到终点了！", "Hold steady, the finish line is near!"),
        "simp": ("下午好，想你的第三个小时。", "Good afternoon. Hour three of missing you."),
    },
    "evening": {
        "coasting": ("下班啦，今天辛苦了。", "Clocking out. You did well today."),
        "salty": ("到点不走，是想给谁看？", "Past quitting time. Who are you impressing?"),
        "awkward": ("终于可以回家躲起来了。", "Finally, home to hide."),
        "hype": ("今天的你超棒，好好犒劳自己！", "You rocked today. Treat yourself!"),
        "simp": ("回家路上注意安全哦。", "Get home safe, okay?"),
    },
    "night": {
        "coasting": ("该洗洗睡了，明天再说。", "Time to wash up and sleep. Tomorrow's fine."),
        "salty": ("再玩一局？你昨天也这么说。", "One more round? You said that yesterday."),
        "awkward": ("夜里不用回消息，真好。", "No replying to messages at night. Bliss."),
        "hype": ("早点休息，明天继续闪光！", "Rest early, shine again tomorrow!"),
        "simp": ("晚安，明天也要第一个见到我。", "Good night. See me first thing tomorrow."),
    },
}


def lines_document():
    modes = {}
    seen = set()
    for mode, rows in MODES.items():
        out, counts = [], {}
        for tag, zh, en in rows:
            assert zh not in seen and en not in seen, zh
            seen.update((zh, en))
            key = tag or "any"
            counts[key] = counts.get(key, 0) + 1
            entry = {"id": f"{mode}-{key}-{counts[key]}", "text": zh, "text_en": en, "animation": WORD[tag]}
            if tag and tag not in ("stretch", "oops"):
                entry["action_tag"] = tag
            out.append(entry)
        modes[mode] = out
    lines = {}
    for key, per_mode in TIMEZONE_LINES.items():
        lines[key] = {m: {"text": zh, "text_en": en} for m, (zh, en) in per_mode.items()}
    return {
        "modes": modes,
        "timezones": {"periods": [{"start": s, "key": k} for s, k in PERIODS], "lines": lines},
    }


def write_json(path, value):
    with open(path, "w", encoding="utf-8", newline="\n") as fh:
        fh.write(json.dumps(value, ensure_ascii=False, indent=2))
        fh.write("\n")


def build(repo):
    out = os.path.join(repo, "assets", "identities", "worker")
    os.makedirs(out, exist_ok=True)
    write_json(os.path.join(out, "identity.json"), {"name": "打工人", "name_en": "Office Buddy"})
    write_json(os.path.join(out, "lines.json"), lines_document())
