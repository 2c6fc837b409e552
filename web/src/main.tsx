// The application module of every window.

import "./frame/styles.css";
import { start_page } from "./frame/start";

start_page();
